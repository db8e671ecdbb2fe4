/*
 * Drives a video screen from the start button to the saved result. A run passes through validate,
 * submit, finish, addResult and persist, with the derived screen supplying the parts that depend
 * on its inputs. Busy flag, status, progress and error are shared members, and refresh carries
 * them to the panel and the inputs. The screen can be closed while a coroutine is suspended, so
 * code that uses members after a co_await first checks a QPointer or the answer of the helper it
 * awaited.
 */
#include "features/img2video/video_gen_screen.h"

#include "core/clock.h"
#include "core/failures.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "widgets/alert_dialog.h"
#include "widgets/library_prompt_picker.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_job_result.h"
#include "widgets/module_screen/module_page.h"
#include "widgets/module_screen/module_run_end.h"
#include "widgets/module_screen/stuck_cancel_status.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/notice_overlay.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/stuck_jobs_cancel.h"
#include "widgets/task_starter.h"
#include "widgets/video_preview_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

// Both strings are taken by value so the coroutine frame owns them, and the cache lives in that
// frame until the download ends.
QCoro::Task<QString> downloadVideo(QString url, QString hint)
{
    MediaCache cache;
    co_return co_await cache.downloadVideo(url, hint);
}

}  // namespace

VideoGenScreen::VideoGenScreen(const ScreenContext& context, Config config, QWidget* parent)
    : QWidget(parent), m_context(context), m_config(std::move(config))
{
    m_draft = new ModuleDraft(context, m_config.module, this);
}

VideoGenScreen::~VideoGenScreen() = default;

const QString& VideoGenScreen::draftId() const { return m_draft->id(); }

qint64 VideoGenScreen::now() const { return Clock::instance().nowMs(); }

// Must be called by the derived screen, not by this class's constructor: refresh reaches pure
// virtual methods such as resultCount and refreshInputs.
void VideoGenScreen::build(QWidget* header, QWidget* inputs)
{
    QVBoxLayout* column = ModulePage::scrollColumn(this);
    column->addWidget(header);
    column->addWidget(inputs);

    m_panel.build(
        column, this, ProgressBanner::Form::Row, {QStringLiteral("开始生成"), QStringLiteral("生成中…")},
        [this] { start(run()); }, [this] { start(cancelStuck()); });

    // Needs the panel built above, and draws the initial state before a restore can replace it.
    refresh(true);
    m_draft->restoreAfterFirstFrame(this, [this] { return restore(); });
}

void VideoGenScreen::refresh(bool results)
{
    m_panel.show(m_busy, m_status, m_progress, m_error, note(), resultCount());
    // The panel decides from the request and the busy flag whether the cards need rebuilding.
    // clearCards comes first because it returns the box the new cards go into.
    if (m_panel.cardsStale(results, m_busy)) {
        QVBoxLayout* box = m_panel.clearCards(resultCount(), m_busy);
        addCards(box, m_panel.cardsEnabled());
    }
    refreshInputs();
}

void VideoGenScreen::setStep(const QString& status, double progress)
{
    m_status = status;
    m_progress = progress;
    refresh();
}

void VideoGenScreen::setError(const QString& text)
{
    m_error = text;
    refresh();
}

// Not a coroutine itself, so buildRecord runs at the call, before anything suspends. State has to
// be updated before calling this.
QCoro::Task<> VideoGenScreen::persist() { return ModuleDraft::persist(buildRecord(), m_draft->userKey()); }

QCoro::Task<> VideoGenScreen::persistQuietly()
{
    try {
        co_await persist();
    } catch (const std::exception& error) {
        qWarning("saving the task failed: %s", qPrintable(failureText(error)));
    }
}

QCoro::Task<> VideoGenScreen::restore()
{
    // A restored record brings its own results, so the cards are rebuilt; if the record is
    // missing, the text is shown as an error instead.
    co_await m_draft->restore(
        [this](const TaskHistoryItem& record) {
            applyRecord(record);
            refresh(true);
        },
        [this](const QString& missing) { setError(missing); });
}

QCoro::Task<> VideoGenScreen::run()
{
    // Checked before the busy flag is set, so a refused run leaves the screen idle with its status
    // and progress unchanged.
    if (const std::optional<QString> invalid = validate()) {
        setError(*invalid);
        co_return;
    }
    m_busy = true;
    m_error.reset();
    // The helper receives the state members by name to settle them when generate ends. On a false
    // answer the run stops without touching any member again.
    if (!co_await ModuleRunEnd::ended(generate(), this, m_error, m_status, m_progress, m_busy)) {
        co_return;
    }
    if (m_error) {
        m_progress.reset();
    }
    refresh(true);
}

QCoro::Task<> VideoGenScreen::generate()
{
    QPointer self(this);
    AuthUserNotifier& auth = m_context.read(authUserProvider);
    std::optional<Json> job = co_await submit();
    if (!self || !job) {
        co_return;
    }
    const std::optional<Outcome> outcome = co_await finish(std::move(*job));
    if (!self || !outcome) {
        co_return;
    }
    // The result joins the list before persist, because buildRecord saves what the list holds. It
    // is also visible while the save is still running.
    addResult(*outcome);
    refresh(true);
    co_await ModuleRunEnd::saved(persist(), self.data(), auth);
}

QCoro::Task<std::optional<VideoGenScreen::Outcome>> VideoGenScreen::finish(Json job)
{
    QPointer self(this);
    // Captures the bare this, so it may only be called while the screen exists; the helpers below
    // get the screen pointer along with it.
    const ModuleJobWait::Report report = [this](double progress, const QString& status) { setStep(status, progress); };
    ApiService& api = m_context.read(apiServiceProvider);
    const std::optional<Json> done = co_await ModuleJobWait::settle(
        api, std::move(job), m_config.plan, self.data(), report, m_config.waitStep, QStringLiteral("生成失败"));
    if (!self || !done) {
        co_return std::nullopt;
    }
    // Second stage: takes the finished job's "video_url" and fetches the file through
    // downloadVideo, reporting steps the same way as the wait.
    const std::optional<ModuleJobResult> fetched = co_await ModuleJobResult::fetch(
        *done, "video_url", QStringLiteral("视频"), &downloadVideo, m_config.preferredName, self.data(), report);
    if (!self || !fetched) {
        co_return std::nullopt;
    }
    co_return Outcome{fetched->url, fetched->localPath, fetched->note};
}

QCoro::Task<> VideoGenScreen::cancelStuck()
{
    return StuckCancelStatus::run(m_context, this, [this](int count) {
        m_error.reset();
        m_status = stuckJobsCancelledText(count);
        // With a count of 0 the progress stays, whatever the configuration says.
        if (count >= 1 && m_config.cancelClearsProgress) {
            m_progress.reset();
        }
        refresh();
    });
}

// Arguments are taken by value because refresh(true) can replace the cards, and with them the
// callback that started this, while the coroutine is still running.
QCoro::Task<> VideoGenScreen::previewResult(QString id, std::optional<QString> localPath,
                                            std::optional<QString> videoUrl)
{
    QPointer self(this);
    const ScreenContext context = m_context;
    const bool talks = m_config.previewTalks;
    // Kept so that a failed download can put the earlier status back.
    const std::optional<QString> statusBefore = m_status;
    try {
        QString path;
        // An existing local file wins over the address, so a video already downloaded is not
        // fetched again.
        if (MediaCache::isLocalFile(localPath)) {
            path = *localPath;
        } else if (!videoUrl || videoUrl->isEmpty()) {
            if (talks) {
                showNotice(context, QStringLiteral("没有可预览的视频"), 4000);
            }
            co_return;
        } else {
            if (talks) {
                m_status = QStringLiteral("下载视频以便预览…");
                refresh();
            }
            MediaCache cache;
            path = co_await cache.downloadVideo(*videoUrl, m_config.preferredName);
            if (!self) {
                co_return;
            }
            // The path is stored and saved before the dialog opens, so the download is kept even
            // if nothing is trimmed. If that save throws, the dialog is not shown.
            setResultPath(id, path);
            if (talks) {
                m_status = QStringLiteral("完成");
            }
            refresh(true);
            co_await persist();
            if (!self) {
                co_return;
            }
        }
        const std::optional<QString> trimmed =
            co_await VideoPreviewDialog::show(context, path, m_config.previewTitle, true);
        // No path, or an empty one, means nothing was trimmed and the result keeps its file.
        if (!self || !trimmed || trimmed->isEmpty()) {
            co_return;
        }
        setResultPath(id, *trimmed);
        if (talks) {
            m_status = QStringLiteral("裁剪完成，可再次预览确认");
        }
        refresh(true);
        co_await persist();
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        // Restores the status only while the download message still stands; a failure after the
        // download finds "完成" or a later text and leaves it.
        if (talks && m_status == QStringLiteral("下载视频以便预览…")) {
            m_status = statusBefore;
            refresh();
        }
        showNotice(context, QStringLiteral("无法预览：") + failureMessage(error), 4000);
    }
}

QCoro::Task<> VideoGenScreen::deleteResult(QString id, QString question)
{
    QPointer self(this);
    QList<AlertDialog::Action> actions;
    actions.append({QStringLiteral("取消"), AlertDialog::ActionStyle::Text});
    actions.append({QStringLiteral("删除"), AlertDialog::ActionStyle::Filled});
    const std::optional<int> pressed =
        co_await AlertDialog::show(m_context, QStringLiteral("删除结果"), question, actions);
    // The answer is the position in the actions list, 0 for cancel and 1 for delete, so reordering
    // the actions would change its meaning. An empty answer also differs from 1 and deletes
    // nothing.
    if (!self || pressed != 1) {
        co_return;
    }
    removeResult(id);
    refresh(true);
    // The card is already gone, so a failed save is logged rather than thrown.
    co_await persistQuietly();
}

QCoro::Task<> VideoGenScreen::openResult(QString path)
{
    QPointer self(this);
    const ScreenContext context = m_context;
    try {
        co_await MediaCache::openLocal(path);
    } catch (const std::exception& error) {
        if (self) {
            showNotice(context, failureMessage(error), 4000);
        }
    }
}

QCoro::Task<std::optional<QStringList>>
VideoGenScreen::uploadAll(QStringList paths, QString label, std::function<double(int, int)> progress, Ensure ensure)
{
    QPointer self(this);
    ApiService& api = m_context.read(apiServiceProvider);
    QStringList urls;
    const int total = int(paths.size());
    // k counts from 1 for the label, hence paths[k - 1]; three files show 1/3, 2/3 and 3/3. Files
    // go one at a time, so the addresses keep the order of the paths. An empty list gives an empty
    // list, not none.
    for (int k = 1; k <= total; ++k) {
        setStep(QStringLiteral("%1 %2/%3…").arg(label).arg(k).arg(total), progress(k, total));
        // ensure points to an ApiService method, so each caller picks the upload that suits its
        // files. An exception leaves this loop and reaches the caller.
        urls.append(co_await (api.*ensure)(paths[k - 1]));
        if (!self) {
            co_return std::nullopt;
        }
    }
    co_return urls;
}

void VideoGenScreen::offerPromptLibrary(PromptField* field)
{
    connect(field->libraryButton(), &QToolButton::clicked, this, [this, field] {
        // The field and context are passed as parameters, not captured: the temporary lambda is
        // destroyed after this statement, while parameters live on in the coroutine frame.
        start([](QPointer<PromptField> target, ScreenContext context) -> QCoro::Task<> {
            const std::optional<QString> text = co_await showLibraryPromptPicker(context);
            if (target && text) {
                target->setText(*text);
            }
        }(field, m_context));
    });
}

VideoResultCard::Content VideoGenScreen::cardFor(const VideoResult& result, QSize posterSize)
{
    VideoResultCard::Content content;
    content.id = result.id;
    content.posterSize = posterSize;
    content.posterPath = result.posterPath;
    content.localPath = result.localVideoPath;
    // Copies the id, path and address, because the result passed in may change or leave the list
    // before the card is clicked.
    content.preview = [this, id = result.id, local = result.localVideoPath, url = result.videoUrl] {
        start(previewResult(id, local, url));
    };
    content.actions.append({QStringLiteral("预览"), content.preview});
    // Tested when the card is built, so a later download needs refresh(true) for this action to
    // appear.
    if (MediaCache::isLocalFile(result.localVideoPath)) {
        content.actions.append(
            {QStringLiteral("系统打开"), [this, path = *result.localVideoPath] { start(openResult(path)); }});
    }
    return content;
}

void VideoGenScreen::start(QCoro::Task<> task) { startTask(this, m_context, std::move(task)); }
