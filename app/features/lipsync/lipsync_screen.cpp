/*
 * Drives a lip-sync job from chosen inputs to a saved result. The member fields hold the state,
 * user actions and job steps change them, and refresh() pushes them into the widgets. run() checks
 * the inputs and hands dub() to the shared end-of-run handling; dub() uploads both files, submits
 * the job, waits for it and downloads the video. Edits are autosaved through ModuleDraft, which
 * also restores the last record at start. Coroutines here can outlive the screen, so those that
 * touch it after a wait check first that it still exists.
 */
#include "features/lipsync/lipsync_screen.h"

#include "core/failures.h"
#include "features/lipsync/lipsync_media_tile.h"
#include "models/ugc_langs.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "widgets/flow_layout.h"
#include "widgets/library_asset_picker.h"
#include "widgets/library_prompt_picker.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_page.h"
#include "widgets/module_screen/module_run_end.h"
#include "widgets/module_screen/stuck_cancel_status.h"
#include "widgets/module_screen/module_job_wait.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/progress_banner.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/video_result_row.h"
#include "widgets/notice_overlay.h"
#include "widgets/save_to_library.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/stuck_jobs_cancel.h"
#include "widgets/task_starter.h"
#include "widgets/video_preview_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Strong);
    return label;
}

ModuleJobWait::Plan lipsyncPlan()
{
    return ModuleJobWait::Plan{4000, 1200 * 1000, 0.25, 0.04, 0.65, 0.9, QStringLiteral("TTS + 对口型处理中…")};
}

}  // namespace

LipsyncScreen::LipsyncScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    // Created before the widgets because their callbacks and the restore below go through it. The
    // autosave lambdas read m_speech only when called, by which time it has been built.
    m_draft = new ModuleDraft(context, TaskModule::lipsync, this);
    // A voice alone is not worth a record.
    m_draft->setAutosave(
        [this] { return m_videoLocalPath || m_resultLocalPath || !m_speech->text().trimmed().isEmpty(); },
        [this](bool onlyOverStored) { startTask(this, m_context, persist(std::nullopt, onlyOverStored)); });

    QVBoxLayout* column = ModulePage::scrollColumn(this);
    QWidget* page = column->parentWidget();
    column->addWidget(
        new ModulePageHeader(m_context, QStringLiteral("对口型"),
                             QStringLiteral("选择人物视频与音色，填写口播文案；平台会先 TTS 再做口型同步。")));

    auto* tiles = new QWidget(page);
    auto* flow = new FlowLayout(tiles, 16, 12);
    flow->setContentsMargins(0, 0, 0, 0);
    m_videoTile = new LipsyncMediaTile(
        QStringLiteral("人物视频"), QStringLiteral("从素材视频库选择"), false,
        [this] { startTask(this, m_context, pick(TemplateKind::assetVideo)); },
        [this] {
            // Clearing follows the pattern used for edits here: change the field, refresh the
            // widgets, then schedule a save.
            m_videoLocalPath.reset();
            refresh();
            scheduleSave();
        },
        [this] { previewVideo(m_videoLocalPath, QStringLiteral("原视频")); }, tiles);
    m_voiceTile = new LipsyncMediaTile(
        QStringLiteral("音色"), QStringLiteral("从语音库选择"), true,
        [this] { startTask(this, m_context, pick(TemplateKind::voice)); },
        [this] {
            m_voiceLocalPath.reset();
            refresh();
            scheduleSave();
        },
        {}, tiles);
    flow->addWidget(m_videoTile);
    flow->addWidget(m_voiceTile);
    column->addWidget(tiles);

    const auto chipRow = [page, column](const QString& title, ChoiceChips* chips) {
        auto* row = new QWidget(page);
        auto* line = new FlowLayout(row, 10, 8);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel* label = caption(title, row);
        // Gives the caption the height of the chips, so its text is centred on them when both
        // share a line of the flow.
        label->setFixedHeight(chips->sizeHint().height());
        line->addWidget(label);
        chips->setParent(row);
        line->addWidget(chips);
        column->addWidget(row);
    };
    // The chip callbacks only store the value; refresh() then sets the selection from the field,
    // so the field stays the single source of truth.
    m_langChips = new ChoiceChips(languageChoices(), [this](const QString& value) {
        m_lang = value;
        refresh();
        scheduleSave();
    });
    m_syncChips = new ChoiceChips(syncChoices(), [this](const QString& value) {
        m_syncMode = value;
        refresh();
        scheduleSave();
    });
    chipRow(QStringLiteral("语言"), m_langChips);
    chipRow(QStringLiteral("同步"), m_syncChips);

    m_speech = new PromptField(QStringLiteral("口播文案"), 3, 8, page);
    m_speech->editor()->setPlaceholderText(QStringLiteral("输入要对口型说出的内容"));
    column->addWidget(m_speech);
    connect(m_speech, &PromptField::textChanged, this, &LipsyncScreen::scheduleSave);
    connect(m_speech->libraryButton(), &QToolButton::clicked, this,
            [this] { startTask(this, m_context, pickPrompt()); });

    m_start = ModulePage::startButton(QStringLiteral("开始对口型"), page);
    connect(m_start, &QPushButton::clicked, this, [this] { startTask(this, m_context, run()); });
    column->addWidget(m_start);
    m_banner = new ProgressBanner(ProgressBanner::Form::Bar, page);
    column->addWidget(m_banner);
    m_stuck = new StuckJobActions(
        QString(), [this] { startTask(this, m_context, cancelStuck()); }, false, page);
    column->addWidget(m_stuck);
    m_result = new VideoResultRow(
        QStringLiteral("生成结果"), [this] { previewVideo(m_resultLocalPath, QStringLiteral("对口型结果")); },
        [this] { startTask(this, m_context, saveResultToLibrary()); }, page);
    column->addWidget(m_result);
    column->addStretch(1);

    // Must come after the last widget is made, since refresh() dereferences all of them. It shows
    // the defaults until a stored record, if there is one, is applied.
    refresh();
    m_draft->restoreAfterFirstFrame(
        this, [this](const TaskHistoryItem& record) { applyRecord(record); },
        [this](const QString& missing) { showError(missing); });
}

// Child widgets are deleted later, by the base class destructor, so m_speech and m_draft are still
// alive when leave() uses them.
LipsyncScreen::~LipsyncScreen() { leave(); }

void LipsyncScreen::closeEvent(QCloseEvent* event)
{
    leave();
    QWidget::closeEvent(event);
}

// Runs on close and again from the destructor, so it has to bear being called twice; close() on
// the draft decides whether a last save is due.
void LipsyncScreen::leave()
{
    // Done first, so that a text change during teardown cannot schedule a save on a draft that is
    // being closed.
    disconnect(m_speech, &PromptField::textChanged, this, &LipsyncScreen::scheduleSave);
    const ModuleDraft::LastSave last = m_draft->close();
    if (last != ModuleDraft::LastSave::none) {
        // persist() collects the fields before it returns its task, so the last save does not need
        // the screen's widgets once it is under way.
        startTask(this, m_context, persist(std::nullopt, last == ModuleDraft::LastSave::overStoredOnly));
    }
}

const QList<QPair<QString, QString>>& LipsyncScreen::languageChoices()
{
    // Built on the first call and kept for the life of the program, which is what makes returning
    // a reference valid.
    static const QList<QPair<QString, QString>> choices = [] {
        QList<QPair<QString, QString>> list;
        for (const QString& code : UgcLangs::codes()) {
            list.append({code, UgcLangs::label(code)});
        }
        return list;
    }();
    return choices;
}

const QList<QPair<QString, QString>>& LipsyncScreen::syncChoices()
{
    static const QList<QPair<QString, QString>> choices{
        {QStringLiteral("cut_off"), QStringLiteral("裁切对齐（推荐）")},
        {QStringLiteral("silence"), QStringLiteral("静音填充（不裁画面）")}};
    return choices;
}

// Short form of the speech for the record. 40 characters stay whole; 41 become the first 40 plus
// an ellipsis. Blank text gives no summary.
std::optional<QString> LipsyncScreen::summaryOf(const QString& speech)
{
    const QString trimmed = speech.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed.size() <= 40 ? trimmed : trimmed.left(40) + QStringLiteral("…");
}

const QString& LipsyncScreen::draftId() const { return m_draft->id(); }
bool LipsyncScreen::isRestoring() const { return m_draft->restoring(); }
bool LipsyncScreen::savePending() const { return m_draft->savePending(); }
void LipsyncScreen::scheduleSave() { m_draft->scheduleSave(); }

// Not a coroutine itself: it reads the fields and builds the record at the moment of the call,
// then returns the task that stores it. Later edits therefore do not leak into a save already
// started. Without a statusLine the current m_status is recorded.
QCoro::Task<> LipsyncScreen::persist(std::optional<QString> statusLine, bool onlyOverStored)
{
    const QString speech = m_speech->text();
    Json payload = Json::object();
    payload["videoLocalPath"] = json::fromOptional(m_videoLocalPath);
    payload["voiceLocalPath"] = json::fromOptional(m_voiceLocalPath);
    payload["speech"] = json::toStd(speech);
    payload["lang"] = json::toStd(m_lang);
    payload["syncMode"] = json::toStd(m_syncMode);
    payload["resultUrl"] = json::fromOptional(m_resultUrl);
    payload["resultLocalPath"] = json::fromOptional(m_resultLocalPath);
    TaskHistoryItem record = m_draft->record(QStringLiteral("对口型 ") + ModuleTimeFormat::shortNow(),
                                             statusLine ? statusLine : m_status, summaryOf(speech), std::move(payload));
    return ModuleDraft::persist(std::move(record), m_draft->userKey(), onlyOverStored);
}

// The reverse of persist(): the keys read here must match the ones written there. Absent paths and
// URLs clear the fields, so nothing of the earlier state remains in them.
void LipsyncScreen::applyRecord(const TaskHistoryItem& record)
{
    const Json& payload = record.payload();
    m_videoLocalPath = json::optionalText(payload, "videoLocalPath");
    m_voiceLocalPath = json::optionalText(payload, "voiceLocalPath");
    m_speech->setText(json::textOr(payload, "speech"));
    m_lang = UgcLangs::normalize(json::optionalText(payload, "lang"));
    // A missing or unknown mode keeps the current one, because the chips could not show a value
    // they do not contain.
    if (const auto mode = json::optionalText(payload, "syncMode"); mode && m_syncChips->contains(*mode)) {
        m_syncMode = *mode;
    }
    m_resultUrl = json::optionalText(payload, "resultUrl");
    m_resultLocalPath = json::optionalText(payload, "resultLocalPath");
    m_status = record.statusLine();
    refresh();
}

void LipsyncScreen::setStep(const QString& status, double progress)
{
    m_status = status;
    m_progress = progress;
    refresh();
}

// Checks the inputs in the order video, voice, speech and reports only the first problem; with
// both files missing, the message is about the video. Nothing is marked busy until the checks
// pass.
QCoro::Task<> LipsyncScreen::run()
{
    std::optional<QString> invalid;
    if (!m_videoLocalPath || m_videoLocalPath->isEmpty()) {
        invalid = QStringLiteral("请先选择要驱动口型的视频");
    } else if (!m_voiceLocalPath || m_voiceLocalPath->isEmpty()) {
        invalid = QStringLiteral("请先从语音库选择音色");
    } else if (m_speech->text().trimmed().isEmpty()) {
        invalid = QStringLiteral("请填写口播文案");
    }
    if (invalid) {
        showError(*invalid);
        co_return;
    }
    // Set before setStep(), whose refresh() then disables the start button and the inputs, so a
    // second run cannot be started from them.
    m_busy = true;
    m_error.reset();
    setStep(QStringLiteral("上传素材…"), 0.08);
    // Failures thrown in dub() travel in the task passed here. When the answer is false, this
    // returns at once without touching the screen again.
    if (!co_await ModuleRunEnd::ended(dub(), this, m_error, m_status, m_progress, m_busy)) {
        co_return;
    }
    refresh();
}

QCoro::Task<> LipsyncScreen::dub()
{
    // The screen may be destroyed during any of the waits below. Each one is followed by a check
    // of this pointer before a member is used.
    QPointer self(this);
    ApiService& api = m_context.read(apiServiceProvider);
    AuthUserNotifier& auth = m_context.read(authUserProvider);
    // The inputs are copied up front, so every step of the job works on the same values whatever
    // happens to the fields meanwhile. run() has already made sure that both paths are set.
    const QString speech = m_speech->text().trimmed();
    const QString videoPath = *m_videoLocalPath;
    const QString voicePath = *m_voiceLocalPath;
    const QString lang = m_lang;
    const QString syncMode = m_syncMode;
    const QString preferredName = QStringLiteral("lipsync-") + m_draft->id();
    setStep(QStringLiteral("上传视频…"), 0.12);
    const QString videoUrl = co_await api.ensureRemoteVideo(videoPath);
    if (!self) {
        co_return;
    }
    setStep(QStringLiteral("上传音色…"), 0.2);
    const QString voiceUrl = co_await api.ensureRemoteAudio(voicePath);
    if (!self) {
        co_return;
    }
    setStep(QStringLiteral("提交对口型任务…"), 0.28);
    Json submitted = co_await api.ugcDub(lang, speech, syncMode, videoUrl, lang, voiceUrl);
    if (!self) {
        co_return;
    }
    // The callback delivers progress first and status second, while setStep() takes them the other
    // way round. No job back means there is nothing more to do here, so the coroutine ends without
    // an error.
    const std::optional<Json> job = co_await ModuleJobWait::settle(
        api, std::move(submitted), lipsyncPlan(), self.data(),
        [this](double progress, const QString& status) { setStep(status, progress); }, std::nullopt,
        QStringLiteral("对口型失败"));
    if (!self || !job) {
        co_return;
    }
    QString url;
    // A missing result, or one that is not an object, leaves the URL empty and ends in the same
    // failure as a result without a video.
    if (const Json* result = json::member(*job, "result"); result && result->is_object()) {
        url = ApiService::resolveMediaUrl(json::optionalText(*result, "video_url"));
    }
    if (url.isEmpty()) {
        throw Failure(QStringLiteral("未返回视频"));
    }
    // Stored before the download, so the address is already in the state that persist() records if
    // the download fails.
    m_resultUrl = url;
    setStep(QStringLiteral("下载成片…"), 0.92);
    // Lives in the coroutine's frame, so it stays valid while the download is awaited.
    MediaCache cache;
    const QString file = co_await cache.downloadVideo(url, preferredName);
    if (!self) {
        co_return;
    }
    m_resultLocalPath = file;
    setStep(QStringLiteral("完成"), 1.0);
    // Comes after both result fields are set, because persist() reads them when called. The record
    // gets its own status text, which differs from the one on screen.
    co_await ModuleRunEnd::saved(persist(QStringLiteral("对口型完成")), self.data(), auth);
}

QCoro::Task<> LipsyncScreen::pick(TemplateKind kind)
{
    // Keeps the inputs from being changed under a running job; the tiles ignore taps while busy as
    // well.
    if (m_busy) {
        co_return;
    }
    QPointer self(this);
    const QList<TemplateKind> kinds{kind};
    const std::optional<QString> path = co_await showLibraryAssetPicker(m_context, kind, kinds);
    // No path means the picker gave nothing back, and the earlier choice stays as it was.
    if (!self || !path) {
        co_return;
    }
    (kind == TemplateKind::voice ? m_voiceLocalPath : m_videoLocalPath) = *path;
    // A new choice drops the old error, which also hides the stuck-job actions at the next
    // refresh.
    m_error.reset();
    refresh();
    scheduleSave();
}

QCoro::Task<> LipsyncScreen::pickPrompt()
{
    QPointer self(this);
    const std::optional<QString> text = co_await showLibraryPromptPicker(m_context);
    // Replaces the whole speech text rather than inserting into it; without a picked prompt the
    // text is untouched.
    if (self && text) {
        m_speech->setText(*text);
    }
}

// Passes the task on instead of awaiting it. The callback swaps the error for a status line with
// the number of cancelled jobs, so the banner shows and the stuck-job actions go away.
QCoro::Task<> LipsyncScreen::cancelStuck()
{
    return StuckCancelStatus::run(m_context, this, [this](int count) {
        m_error.reset();
        m_status = stuckJobsCancelledText(count);
        refresh();
    });
}

void LipsyncScreen::previewVideo(const std::optional<QString>& path, const QString& title)
{
    if (!MediaCache::isLocalFile(path)) {
        return;
    }
    // Has no captures and takes its arguments by value, so the context, path and title are kept in
    // the coroutine's frame after previewVideo() has returned.
    const auto show = [](ScreenContext context, QString file, QString caption) -> QCoro::Task<> {
        co_await VideoPreviewDialog::show(context, file, caption, false);
    };
    startTask(this, m_context, show(m_context, *path, title));
}

QCoro::Task<> LipsyncScreen::saveResultToLibrary()
{
    // Checks the file and not just the field, since a restored record can name a result that has
    // since been deleted.
    if (!MediaCache::isLocalFile(m_resultLocalPath)) {
        showNotice(m_context, QStringLiteral("请先生成对口型视频"), 4000);
        co_return;
    }
    const QList<TemplateKind> kinds{TemplateKind::assetVideo};
    co_await savePathToLibrary(m_context, QStringLiteral("对口型"), TemplateKind::assetVideo, *m_resultLocalPath,
                               kinds);
}

// Setting m_error is also what makes the stuck-job actions appear, so they show for input errors
// and restore messages too, not only for failed jobs.
void LipsyncScreen::showError(const QString& text)
{
    m_error = text;
    refresh();
}

// The one place where state reaches the widgets, to be called after any field changes. It does not
// write the speech text, which lives in the editor itself, so a refresh cannot disturb typing.
void LipsyncScreen::refresh()
{
    m_videoTile->set(m_videoLocalPath, m_busy);
    m_voiceTile->set(m_voiceLocalPath, m_busy);
    m_langChips->setSelected(m_lang);
    m_syncChips->setSelected(m_syncMode);
    m_langChips->setEnabled(!m_busy);
    m_syncChips->setEnabled(!m_busy);
    m_speech->editor()->setReadOnly(m_busy);
    m_speech->editor()->setEnabled(!m_busy);
    m_speech->libraryButton()->setEnabled(!m_busy);
    m_start->setEnabled(!m_busy);
    m_start->setText(m_busy ? QStringLiteral("处理中…") : QStringLiteral("开始对口型"));
    // Stays visible after a run as long as there is a status, so the final text or a restored one
    // can still be read.
    m_banner->setVisible(m_busy || m_status);
    m_banner->set(m_busy, m_status, m_progress);
    m_stuck->setVisible(m_error.has_value());
    m_stuck->set(m_error.value_or(QString()), m_busy);
    m_result->set(m_resultLocalPath, m_busy);
}
