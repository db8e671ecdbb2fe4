/*
 * Runs one image recognition and shows its text or its error. The state is m_busy, m_error,
 * m_imagePath and m_resultText; handlers change these and then call refresh, which brings the
 * widgets in line, while the prompt lives in its own field. run uploads the image, asks for the
 * answer and has persist write the record; restore fills the same state from an earlier record.
 * The coroutines can outlast the screen, so run, pickPrompt and cancelStuck test a QPointer before
 * they touch it after a wait.
 */
#include "features/recognize/recognize_screen.h"

#include "core/failures.h"
#include "core/json_util.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "theme/corvanta_theme.h"
#include "utils/api_errors.h"
#include "widgets/library_image_field.h"
#include "widgets/library_prompt_picker.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_job_wait.h"
#include "widgets/module_screen/module_restore.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/module_uploads.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/stuck_cancel_error.h"
#include "widgets/selectable_text_card.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

// Held as UTF-8 bytes, so a reader has to convert it with fromUtf8, as the constructor does.
const char* const RecognizeScreen::kDefaultPrompt = "请识别商品并给出卖点摘要";

RecognizeScreen::RecognizeScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    m_draft = new ModuleDraft(context, TaskModule::recognize, this);
    m_draft->setRestoring(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(16);
    column->addWidget(new ModulePageHeader(
        m_context, QStringLiteral("AI 识图"),
        QStringLiteral("优先从场景库选择商品/场景图；库中没有再从本机导入。完成后会写入历史记录。"), nullptr, nullptr,
        this));

    // An empty holder that keeps the field's place in the column while rebuildField replaces what
    // is inside.
    m_fieldSlot = new QWidget(this);
    auto* slotBox = new QVBoxLayout(m_fieldSlot);
    slotBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_fieldSlot, 0, Qt::AlignLeft);

    m_prompt = new PromptField(QStringLiteral("提示词"), 2, 4, this);
    m_prompt->setText(QString::fromUtf8(kDefaultPrompt));
    connect(m_prompt->libraryButton(), &QToolButton::clicked, this,
            [this] { startTask(this, m_context, pickPrompt()); });
    column->addWidget(m_prompt);

    m_start = new QPushButton(QStringLiteral("开始识图"), this);
    CorvantaTheme::setRole(m_start, CorvantaTheme::Role::Filled);
    m_start->setCursor(Qt::PointingHandCursor);
    connect(m_start, &QPushButton::clicked, this, [this] { startTask(this, m_context, run()); });
    column->addWidget(m_start, 0, Qt::AlignLeft);

    m_stuck = new StuckJobActions(
        QString(), [this] { startTask(this, m_context, cancelStuck()); }, false, this);
    column->addWidget(m_stuck);

    m_resultCard = new SelectableTextCard(this);
    column->addWidget(m_resultCard, 1);
    column->addStretch(0);
    // This first call creates the image field and hides the error and result parts, as both
    // optionals are still empty.
    refresh();

    m_draft->restoreAfterFirstFrame(this, [this] { return restore(); });
}

RecognizeScreen::~RecognizeScreen() = default;

const QString& RecognizeScreen::draftId() const { return m_draft->id(); }

// Replaces the image field, because its path and enabled state are handed over at construction.
// takeAt gives up the layout item, so the widget and the item are both deleted here. Don't call
// this directly from the field's own callback: the field would be destroyed while its code is
// still running.
void RecognizeScreen::rebuildField()
{
    QLayout* box = m_fieldSlot->layout();
    while (QLayoutItem* item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The callback belongs to the field and may run late, so it holds a guarded pointer instead of
    // a bare this.
    QPointer<RecognizeScreen> self(this);
    box->addWidget(new LibraryImageField(
        m_context, QStringLiteral("识别图片"), TemplateKind::scene, m_imagePath,
        [self](std::optional<QString> path) {
            if (self) {
                self->m_imagePath = std::move(path);
                // Later: the field that reports the change is replaced by the refresh.
                QMetaObject::invokeMethod(self, &RecognizeScreen::refresh, Qt::QueuedConnection);
            }
        },
        !m_busy, m_fieldSlot));
}

// Call this after any change to the four state members. The error and result parts are visible
// exactly when their optionals hold a value, so run, which resets both first, hides them while it
// works. The prompt text is left alone, so a refresh doesn't undo typing.
void RecognizeScreen::refresh()
{
    rebuildField();
    m_prompt->libraryButton()->setEnabled(!m_busy);
    m_start->setText(m_busy ? QStringLiteral("识别中…") : QStringLiteral("开始识图"));
    m_start->setEnabled(!m_busy);
    m_stuck->set(m_error.value_or(QString()), m_busy);
    m_stuck->setVisible(m_error.has_value());
    m_resultCard->setText(m_resultText.value_or(QString()));
    m_resultCard->setVisible(m_resultText.has_value());
}

// Copies the image path, prompt and summary of the draft's record into the screen. Without a
// record it returns early and keeps the current input; showMissing is the way for the load to
// report a message as m_error.
QCoro::Task<> RecognizeScreen::restore()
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
    m_imagePath = json::optionalText(payload, "imageLocalPath");
    const QString prompt = json::textOr(payload, "prompt");
    // An empty or absent stored prompt leaves the field's text, such as the default set by the
    // constructor.
    if (!prompt.isEmpty()) {
        m_prompt->setText(prompt);
    }
    m_resultText = record->storedSummary();
    refresh();
}

// Writes the current image, prompt and result as one record, so m_resultText must be set before
// the call. The record and the user key are gathered before the wait, and no member is used after
// it.
QCoro::Task<> RecognizeScreen::persist()
{
    Json payload = Json::object();
    payload["imageLocalPath"] = json::fromOptional(m_imagePath);
    payload["prompt"] = json::toStd(m_prompt->text().trimmed());
    // "summary" is a record key: the file keeps it once, as the record's summary.
    payload["summary"] = json::fromOptional(m_resultText);
    TaskHistoryItem record = m_draft->record(QStringLiteral("识图 ") + ModuleTimeFormat::shortNow(),
                                             QStringLiteral("完成"), m_resultText, std::move(payload));
    co_await ModuleDraft::persist(std::move(record), m_draft->userKey());
}

// Without an image it only reports the error and returns, before m_busy is set. Otherwise
// exceptions from the upload, the call, the save and the account refresh meet in one catch and
// become m_error. m_busy is cleared after the try block, so success and failure both enable the
// button again. If saving fails after the answer came, m_resultText stays set and the text is
// shown together with the error.
QCoro::Task<> RecognizeScreen::run()
{
    if (!m_imagePath || m_imagePath->isEmpty()) {
        m_error = QStringLiteral("请先从模版库选择要识别的图片");
        refresh();
        co_return;
    }
    QPointer<RecognizeScreen> self(this);
    m_busy = true;
    m_error.reset();
    m_resultText.reset();
    refresh();

    ApiService& api = m_context.read(apiServiceProvider);
    AuthUserNotifier& account = m_context.read(authUserProvider);
    // A copy in the coroutine keeps the path fixed during the upload, whatever happens to the
    // member.
    const QString imagePath = *m_imagePath;
    try {
        const QString imageUrl = co_await ModuleUploads::localImage(api, imagePath);
        if (!self) {
            co_return;
        }
        // The answer is final, whatever its status says.
        const Json answer = co_await api.recognize(imageUrl, m_prompt->text().trimmed());
        if (!self) {
            co_return;
        }
        // A failed status is thrown so that it takes the same way to m_error as a failed call;
        // without an "error" text the message is "failed".
        if (ModuleJobWait::status(answer) == QLatin1String("failed")) {
            throw Failure(json::textOr(answer, "error", QStringLiteral("failed")));
        }
        // A result of {"summary": "red shoe"} shows "red shoe"; an object without a summary is
        // rendered whole. If "result" is absent or no object, the entire answer is rendered, so
        // there is some text to show and save.
        const Json* result = json::member(answer, "result");
        if (result && result->is_object()) {
            const std::optional<QString> summary = json::optionalText(*result, "summary");
            m_resultText = summary ? *summary : json::rendered(*result);
        } else {
            m_resultText = json::rendered(answer);
        }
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
    if (self) {
        m_busy = false;
        refresh();
    }
}

// When the picker returns no text, the prompt stays as it was.
QCoro::Task<> RecognizeScreen::pickPrompt()
{
    QPointer<RecognizeScreen> self(this);
    const std::optional<QString> text = co_await showLibraryPromptPicker(m_context);
    if (self && text) {
        m_prompt->setText(*text);
    }
}

// A returned error replaces the one on screen; without one nothing changes here. m_busy is not
// touched.
QCoro::Task<> RecognizeScreen::cancelStuck()
{
    QPointer<RecognizeScreen> self(this);
    const auto error = co_await StuckCancelError::run(m_context);
    if (self && error) {
        m_error = *error;
        refresh();
    }
}
