/*
 * Takes two chosen pictures through a cloud try-on job and shows what comes back. The members hold
 * the state and refresh copies it to the widgets, so restore, run and cancelStuck change members
 * first and call refresh afterwards. run uploads both pictures, starts the job, waits if needed,
 * downloads the result and then calls persist. Because the screen can be closed during any wait,
 * run checks its guarded pointer after each one before it touches a member.
 */
#include "features/tryon/tryon_screen.h"

#include "core/failures.h"
#include "core/json_util.h"
#include "features/tryon/tryon_result_view.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "utils/api_errors.h"
#include "widgets/card_frame.h"
#include "widgets/flow_layout.h"
#include "widgets/library_image_field.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_job_wait.h"
#include "widgets/module_screen/module_restore.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/module_uploads.h"
#include "widgets/module_screen/stuck_cancel_error.h"
#include "widgets/paragraph_label.h"
#include "widgets/selectable_text_card.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

const char* kMissingInputs = "请先从模版库选择模特图和服装/场景图";

// An empty string counts as no path, just like an unset one.
bool given(const std::optional<QString>& path) { return path && !path->isEmpty(); }

}  // namespace

TryonScreen::TryonScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    m_draft = new ModuleDraft(context, TaskModule::tryon, this);
    // Nothing is saved while a restore is applied here: the screen only saves after a run.
    m_draft->setRestoring(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(16);
    column->addWidget(new ModulePageHeader(
        m_context, QStringLiteral("模特试衣"),
        QStringLiteral("优先从模版库选择模特与服装/场景；库中没有再从本机导入。完成后会写入历史记录。"), nullptr,
        nullptr, this));

    m_fields = new QWidget(this);
    new FlowLayout(m_fields, 16, 12);
    column->addWidget(m_fields);

    m_start = new QPushButton(QStringLiteral("开始试衣"), this);
    CorvantaTheme::setRole(m_start, CorvantaTheme::Role::Filled);
    m_start->setCursor(Qt::PointingHandCursor);
    connect(m_start, &QPushButton::clicked, this, [this] { startTask(this, m_context, run()); });
    column->addWidget(m_start, 0, Qt::AlignLeft);

    m_stuck = new StuckJobActions(
        QString(), [this] { startTask(this, m_context, cancelStuck()); }, false, this);
    column->addWidget(m_stuck);

    m_resultImage = new TryonResultView(this);
    column->addWidget(m_resultImage, 1);

    m_resultUrlLabel = new ParagraphLabel(this);
    m_resultUrlLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultUrlLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_resultUrlLabel);

    m_rawCard = new SelectableTextCard(this);
    column->addWidget(m_rawCard, 1);

    column->addStretch(0);
    refresh();

    // Registered last because restore ends in refresh, which touches every widget built above.
    m_draft->restoreAfterFirstFrame(this, [this] { return restore(); });
}

TryonScreen::~TryonScreen() = default;

const QString& TryonScreen::draftId() const { return m_draft->id(); }

void TryonScreen::rebuildFields()
{
    // The fields keep no state: they are made anew from the paths after each change.
    QLayout* flow = m_fields->layout();
    // takeAt only detaches the layout item; the widget still belongs to m_fields and has to be
    // deleted too, or old fields would stay beside the new ones.
    while (QLayoutItem* item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool enabled = !m_busy;
    QPointer<TryonScreen> self(this);
    // Takes a pointer to the member to write and returns the callback for it, so both fields share
    // the same code. The guarded pointer turns a call after the screen's end into a no-op.
    auto setPath = [self](std::optional<QString> TryonScreen::*field) {
        return [self, field](std::optional<QString> path) {
            if (!self) {
                return;
            }
            (self.data()->*field) = std::move(path);
            // Later: the field that reports the change is replaced by the refresh.
            QMetaObject::invokeMethod(self, &TryonScreen::refresh, Qt::QueuedConnection);
        };
    };
    flow->addWidget(new LibraryImageField(m_context, QStringLiteral("模特图"), TemplateKind::model, m_modelPath,
                                          setPath(&TryonScreen::m_modelPath), enabled, m_fields));
    flow->addWidget(new LibraryImageField(m_context, QStringLiteral("服装 / 场景图"), TemplateKind::scene,
                                          m_garmentPath, setPath(&TryonScreen::m_garmentPath), enabled, m_fields));
}

void TryonScreen::refresh()
{
    rebuildFields();
    m_start->setText(m_busy ? QStringLiteral("处理中…") : QStringLiteral("开始试衣"));
    m_start->setEnabled(!m_busy);
    m_stuck->set(m_error.value_or(QString()), m_busy);
    m_stuck->setVisible(m_error.has_value());

    // The local picture wins and hides both texts. Without it, the address and the raw reply can
    // be visible together. The dereference relies on isLocalFile being false for an unset path.
    const bool showsImage = MediaCache::isLocalFile(m_resultLocalPath);
    m_resultImage->setPath(showsImage ? *m_resultLocalPath : QString());
    m_resultImage->setVisible(showsImage);
    const bool showsUrl = !showsImage && given(m_resultUrl);
    m_resultUrlLabel->setText(showsUrl ? *m_resultUrl : QString());
    m_resultUrlLabel->setVisible(showsUrl);
    const bool showsRaw = m_raw.has_value() && !showsImage;
    m_rawCard->setText(m_raw.value_or(QString()));
    m_rawCard->setVisible(showsRaw);
}

QCoro::Task<> TryonScreen::restore()
{
    auto showMissing = [this](QString missing) {
        m_error = std::move(missing);
        refresh();
    };
    const std::optional<TaskHistoryItem> record =
        co_await ModuleRestore::load(*m_draft, QPointer<QObject>(this), showMissing);
    if (!record) {
        co_return;
    }
    const Json& payload = record->payload();
    // These keys must match the ones persist writes; renaming one on either side loses that value
    // for records already stored.
    m_modelPath = json::optionalText(payload, "modelLocalPath");
    m_garmentPath = json::optionalText(payload, "garmentLocalPath");
    m_resultUrl = json::optionalText(payload, "resultUrl");
    m_resultLocalPath = json::optionalText(payload, "resultLocalPath");
    m_raw = json::optionalText(payload, "raw");
    refresh();
}

QCoro::Task<> TryonScreen::persist()
{
    // Only inputs and results are saved. The busy flag and the error belong to the running screen
    // and stay out of the record.
    Json payload = Json::object();
    payload["modelLocalPath"] = json::fromOptional(m_modelPath);
    payload["garmentLocalPath"] = json::fromOptional(m_garmentPath);
    payload["resultUrl"] = json::fromOptional(m_resultUrl);
    payload["resultLocalPath"] = json::fromOptional(m_resultLocalPath);
    payload["raw"] = json::fromOptional(m_raw);
    TaskHistoryItem record = m_draft->record(QStringLiteral("试衣 ") + ModuleTimeFormat::shortNow(),
                                             QStringLiteral("完成"), std::nullopt, std::move(payload));
    co_await ModuleDraft::persist(std::move(record), m_draft->userKey());
}

QCoro::Task<> TryonScreen::run()
{
    // This check comes before anything is cleared, so a refused start leaves the previous result
    // in view.
    if (!given(m_modelPath) || !given(m_garmentPath)) {
        m_error = QString::fromUtf8(kMissingInputs);
        refresh();
        co_return;
    }
    QPointer<TryonScreen> self(this);
    // The busy flag and the cleared results must be set before the refresh: it disables the button
    // and both fields, and takes the old picture away for the length of the run.
    m_busy = true;
    m_error.reset();
    m_resultUrl.reset();
    m_resultLocalPath.reset();
    m_raw.reset();
    refresh();

    ApiService& api = m_context.read(apiServiceProvider);
    AuthUserNotifier& account = m_context.read(authUserProvider);
    // Copies, so both uploads use the paths as they were at the start, whatever happens to the
    // members during the waits.
    const QString modelPath = *m_modelPath;
    const QString garmentPath = *m_garmentPath;
    try {
        const QString modelUrl = co_await ModuleUploads::localImage(api, modelPath);
        if (!self) {
            co_return;
        }
        const QString garmentUrl = co_await ModuleUploads::localImage(api, garmentPath);
        if (!self) {
            co_return;
        }
        // The garment goes first, the reverse of the upload order. Both arguments are strings, so
        // the compiler would not notice a swap.
        Json job = co_await api.tryon(garmentUrl, modelUrl);
        if (!self) {
            co_return;
        }
        // When no wait is needed, the first reply is itself read for status and result below.
        if (ModuleJobWait::needsWait(job)) {
            // The shared wait runs to its end even when the page closes meanwhile.
            job = co_await api.waitJob(json::textForm(job.at("id")));
            if (!self) {
                co_return;
            }
        }
        // A failed job becomes an exception so that it ends in the same handler as a failed upload
        // or request, and persist is skipped.
        if (ModuleJobWait::status(job) == QLatin1String("failed")) {
            throw Failure(json::textOr(job, "error", QStringLiteral("failed")));
        }
        const Json* result = json::member(job, "result");
        // Without a result object the whole job is kept as raw text; m_resultUrl stays unset, so
        // the download is skipped as well.
        if (result && result->is_object()) {
            m_resultUrl = ApiService::resolveMediaUrl(json::optionalText(*result, "image_url"));
            m_raw = json::rendered(*result);
        } else {
            m_raw = json::rendered(job);
        }
        if (given(m_resultUrl)) {
            // The inner try keeps a failed download from reaching the outer handler, which would
            // skip persist and report the finished job as an error.
            try {
                MediaCache cache;
                const QString local = co_await cache.downloadImage(*m_resultUrl, QStringLiteral("tryon"));
                if (!self) {
                    co_return;
                }
                m_resultLocalPath = local;
            } catch (...) {
                // The result stays without a local file; its address is shown instead.
                if (!self) {
                    co_return;
                }
            }
        }
        // Saved only after the download attempt, so that the record includes the local path if
        // there is one.
        co_await persist();
        if (!self) {
            co_return;
        }
        co_await account.refresh();
    } catch (...) {
        if (!self) {
            co_return;
        }
        m_error = ApiErrors::friendly(std::current_exception());
    }
    // Success and failure both arrive here. The early returns above happen only once the screen is
    // gone, so a living screen does not stay busy.
    if (self) {
        m_busy = false;
        refresh();
    }
}

QCoro::Task<> TryonScreen::cancelStuck()
{
    QPointer<TryonScreen> self(this);
    const auto error = co_await StuckCancelError::run(m_context);
    // The pointer is tested first, since the screen may have closed during the wait. m_busy is
    // left alone: it belongs to run.
    if (self && error) {
        m_error = *error;
        refresh();
    }
}
