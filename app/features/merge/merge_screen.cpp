/*
 * Holds the ordered clip paths, has the merge service join them into one film, and stores both as
 * a draft record. Changes go into the members first and refresh() then carries them to the
 * widgets, so the list's signals come back as edits of m_videoPaths. Edits by the user schedule an
 * autosave, a finished merge saves itself, and leaving the page makes the last save. The merge can
 * outlast the screen, so the coroutines check a QPointer after waiting before they touch members.
 */
#include "features/merge/merge_screen.h"

#include "core/failures.h"
#include "features/merge/merge_clip_list.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "utils/api_errors.h"
#include "widgets/error_line.h"
#include "widgets/library_asset_picker.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_page.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/progress_banner.h"
#include "widgets/module_screen/video_result_row.h"
#include "widgets/notice_overlay.h"
#include "widgets/paragraph_label.h"
#include "widgets/save_to_library.h"
#include "widgets/task_starter.h"
#include "widgets/video_preview_dialog.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

MergeScreen::MergeScreen(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_mergeService(std::make_shared<PlainHttpClient>())
{
    m_draft = new ModuleDraft(context, TaskModule::videoMerge, this);
    // The first callback is true once there is a clip or a film; the second starts a save without
    // waiting for it.
    m_draft->setAutosave(
        [this] { return !m_videoPaths.isEmpty() || m_resultLocalPath.has_value(); },
        [this](bool onlyOverStored) { startTask(this, m_context, persist(std::nullopt, onlyOverStored)); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(14);
    column->addWidget(new ModulePageHeader(
        m_context, QStringLiteral("视频合并"),
        QStringLiteral("按顺序拼接多段本地视频，使用本机自带 ffmpeg 合并（不消耗云端合并积分）。")));

    auto* countRow = new QHBoxLayout;
    m_count = new QLabel(this);
    CorvantaTheme::setTextRole(m_count, CorvantaTheme::TextRole::Strong);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    m_add =
        new QPushButton(MaterialIcons::icon(mi::add, CorvantaTheme::primary(), 18), QStringLiteral("添加视频"), this);
    CorvantaTheme::setRole(m_add, CorvantaTheme::Role::Tonal);
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] { startTask(this, m_context, addVideo()); });
    countRow->addWidget(m_add);
    column->addLayout(countRow);

    m_body = new QStackedWidget(this);
    auto* hint = new ParagraphLabel(QStringLiteral("从素材视频库添加至少 2 段，可上下调整顺序后合并。"), m_body);
    hint->setAlignment(Qt::AlignCenter);
    CorvantaTheme::setTextRole(hint, CorvantaTheme::TextRole::Muted);
    m_body->addWidget(hint);
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent because setWidget() hands it to the scroll area.
    m_list = new MergeClipList;
    scroll->setWidget(m_list);
    m_body->addWidget(scroll);
    connect(m_list, &MergeClipList::moved, this, &MergeScreen::move);
    connect(m_list, &MergeClipList::removeRequested, this, &MergeScreen::removeAt);
    connect(m_list, &MergeClipList::previewRequested, this, [this](int index) {
        // The index comes from the list's rows, so it is checked against the paths before use.
        if (index >= 0 && index < m_videoPaths.size()) {
            preview(m_videoPaths[index], QStringLiteral("第 %1 段").arg(index + 1));
        }
    });
    column->addWidget(m_body, 1);

    m_start = ModulePage::startButton(QStringLiteral("开始合并"), this);
    connect(m_start, &QPushButton::clicked, this, [this] { startTask(this, m_context, run()); });
    column->addWidget(m_start);
    m_banner = new ProgressBanner(ProgressBanner::Form::Bar, this);
    column->addWidget(m_banner);
    m_errorLine = new ErrorLine(this);
    column->addWidget(m_errorLine);
    m_result = new VideoResultRow(
        QString(), [this] { preview(m_resultLocalPath.value_or(QString()), QStringLiteral("合并成片")); },
        [this] { startTask(this, m_context, saveResultToLibrary()); }, this);
    column->addWidget(m_result);

    // Needs each widget it fills to exist, so it comes after the whole page is built. Restoring
    // follows, as applyRecord() and showError() refresh too.
    refresh();
    m_draft->restoreAfterFirstFrame(
        this, [this](const TaskHistoryItem& record) { applyRecord(record); },
        [this](const QString& missing) { showError(missing); });
}

// Covers a screen destroyed without a close event; after a close, leave() has already run once and
// asks the draft again.
MergeScreen::~MergeScreen() { leave(); }

void MergeScreen::closeEvent(QCloseEvent* event)
{
    leave();
    QWidget::closeEvent(event);
}

void MergeScreen::leave()
{
    // The draft decides whether a last save is due and whether it may only replace a stored
    // record; the latter becomes onlyOverStored.
    const ModuleDraft::LastSave last = m_draft->close();
    if (last != ModuleDraft::LastSave::none) {
        // Not awaited: the save completes after the screen is gone.
        startTask(this, m_context, persist(std::nullopt, last == ModuleDraft::LastSave::overStoredOnly));
    }
}

const QString& MergeScreen::draftId() const { return m_draft->id(); }
bool MergeScreen::isRestoring() const { return m_draft->restoring(); }
bool MergeScreen::savePending() const { return m_draft->savePending(); }

QString MergeScreen::countText() const { return m_count->text(); }

void MergeScreen::scheduleSave() { m_draft->scheduleSave(); }

// Not a coroutine itself: the record is built from the members before the task is returned, so it
// holds the clips and film as they are at the call. This is what lets leave() start a save while
// the screen is going away.
QCoro::Task<> MergeScreen::persist(std::optional<QString> statusLine, bool onlyOverStored)
{
    Json payload = Json::object();
    payload["videoPaths"] = json::fromStringList(m_videoPaths);
    payload["resultLocalPath"] = json::fromOptional(m_resultLocalPath);
    // A given status line wins over m_status, so the stored text can say more than the banner.
    TaskHistoryItem record = m_draft->record(QStringLiteral("视频合并 ") + ModuleTimeFormat::shortNow(),
                                             statusLine ? statusLine : m_status, std::nullopt, std::move(payload));
    return ModuleDraft::persist(std::move(record), m_draft->userKey(), onlyOverStored);
}

// Replaces the clips, film and status with the stored ones and redraws. It schedules no save,
// since the values have just come from a record.
void MergeScreen::applyRecord(const TaskHistoryItem& record)
{
    const Json& payload = record.payload();
    m_videoPaths.clear();
    // A missing or non-array entry leaves the clip list empty.
    if (const Json* stored = json::member(payload, "videoPaths"); stored && stored->is_array()) {
        for (const Json& entry : *stored) {
            // Null entries become empty text and are dropped with the other empty ones; the rest
            // keep their order.
            const QString path = entry.is_null() ? QString() : json::textForm(entry);
            if (!path.isEmpty()) {
                m_videoPaths.append(path);
            }
        }
    }
    m_resultLocalPath = json::optionalText(payload, "resultLocalPath");
    m_status = record.statusLine();
    refresh();
}

// Checks the clips, merges them, then saves the record. m_busy stays true from before the merge
// until the save has ended, which keeps the start button disabled and blocks removing and
// reordering.
QCoro::Task<> MergeScreen::run()
{
    if (m_videoPaths.size() < 2) {
        showError(QStringLiteral("请至少添加 2 段视频"));
        co_return;
    }
    // All files are checked before the busy state begins, so a missing one needs no undoing; the
    // message counts from 1, like the rows.
    for (int i = 0; i < m_videoPaths.size(); ++i) {
        if (!QFileInfo(m_videoPaths[i]).isFile()) {
            showError(QStringLiteral("第 %1 段视频文件不存在").arg(i + 1));
            co_return;
        }
    }
    // Becomes null when the screen is destroyed. After each wait it must be tested before any
    // member is used.
    QPointer self(this);
    m_busy = true;
    m_error.reset();
    m_progress = 0.1;
    m_status = QStringLiteral("本机 ffmpeg 合并中…");
    refresh();
    // A copy held by the coroutine, so the count in the saved status is that of the clips given to
    // the merge.
    const QStringList clips = m_videoPaths;
    // The merge object keeps nothing of ours once it awaits, so it outlives a close.
    QCoro::Task<QString> merging = m_mergeService.merge(clips);
    std::optional<QString> film;
    // The failure is only kept here, because the screen may be gone by now; it is shown after the
    // check below.
    std::exception_ptr failure;
    try {
        film = co_await std::move(merging);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;  // the film, if any, stays in the output folder
    }
    if (film) {
        m_resultLocalPath = *film;
        m_progress = 1.0;
        m_status = QStringLiteral("合并完成");
        refresh();
        try {
            // For three clips the record says "合并完成 · 3 段" while the banner shows "合并完成".
            co_await persist(QStringLiteral("合并完成 · %1 段").arg(clips.size()));
        } catch (const std::exception& error) {
            // A failed save is a failed step of the run; the film stays shown.
            if (self) {
                m_error = ApiErrors::friendly(error);
                m_status.reset();
                m_progress.reset();
            }
        }
        if (!self) {
            co_return;
        }
    } else {
        // The merge's own failures show their message alone: ffmpeg's reason, not a summary.
        m_error = failureMessage(failure);
        // With no status and m_busy false, refresh() hides the banner and the error line remains.
        // m_resultLocalPath is not touched, so a film from an earlier merge stays available.
        m_status.reset();
        m_progress.reset();
    }
    // Reached by success, a failed save and a failed merge alike, so the controls come back in
    // each case.
    m_busy = false;
    refresh();
}

QCoro::Task<> MergeScreen::addVideo()
{
    if (m_busy) {
        co_return;
    }
    if (m_videoPaths.size() >= kMaxClips) {
        showError(QStringLiteral("最多合并 20 段视频"));
        co_return;
    }
    QPointer self(this);
    const QList<TemplateKind> kinds{TemplateKind::assetVideo};
    const std::optional<QString> path = co_await showLibraryAssetPicker(m_context, TemplateKind::assetVideo, kinds);
    // The screen is tested first, as it may have closed while the picker was open; no path means
    // nothing was picked.
    if (!self || !path) {
        co_return;
    }
    m_error.reset();
    // A clip already in the list is not added again, so each picked path appears once and keeps
    // its place.
    if (!m_videoPaths.contains(*path)) {
        m_videoPaths.append(*path);
    }
    refresh();
    scheduleSave();
}

// Repeats the busy and range checks although the buttons are disabled during a merge, so a late
// signal changes nothing.
void MergeScreen::removeAt(int index)
{
    if (m_busy || index < 0 || index >= m_videoPaths.size()) {
        return;
    }
    m_videoPaths.removeAt(index);
    refresh();
    scheduleSave();
}

// The target is the position after the move, as both MergeClipList::moved and QStringList::move()
// mean it: moving 0 to 2 in A, B, C gives B, C, A.
void MergeScreen::move(int from, int to)
{
    const int n = int(m_videoPaths.size());
    if (m_busy || from == to || from < 0 || to < 0 || from >= n || to >= n) {
        return;
    }
    m_videoPaths.move(from, to);
    refresh();
    scheduleSave();
}

void MergeScreen::preview(const QString& path, const QString& title)
{
    if (!MediaCache::isLocalFile(path)) {
        return;
    }
    // The coroutine takes its arguments by value and captures nothing, so it does not depend on
    // the caller's strings or on this lambda, which is gone when preview() returns.
    const auto show = [](ScreenContext context, QString file, QString caption) -> QCoro::Task<> {
        co_await VideoPreviewDialog::show(context, file, caption, false);
    };
    startTask(this, m_context, show(m_context, path, title));
}

QCoro::Task<> MergeScreen::saveResultToLibrary()
{
    if (!MediaCache::isLocalFile(m_resultLocalPath)) {
        showNotice(m_context, QStringLiteral("请先合并视频"), 4000);
        co_return;
    }
    const QList<TemplateKind> kinds{TemplateKind::assetVideo};
    // Nothing of the screen is used after this wait, so no QPointer is needed.
    co_await savePathToLibrary(m_context, QStringLiteral("合并成片"), TemplateKind::assetVideo, *m_resultLocalPath,
                               kinds);
}

// The text stays until another error replaces it, or a picked clip or a run past its checks clears
// it.
void MergeScreen::showError(const QString& text)
{
    m_error = text;
    refresh();
}

// Sets each widget from the members alone, so it can be called after any change and repeated
// without effect.
void MergeScreen::refresh()
{
    m_count->setText(QStringLiteral("片段（%1/%2）").arg(m_videoPaths.size()).arg(kMaxClips));
    m_add->setEnabled(!m_busy && m_videoPaths.size() < kMaxClips);
    // Page 0 is the hint and page 1 the scroll area, in the order the constructor added them.
    m_body->setCurrentIndex(m_videoPaths.isEmpty() ? 0 : 1);
    // Cheap to call each time: with unchanged paths the list keeps its rows.
    m_list->set(m_videoPaths, m_busy);
    // Stays enabled with fewer than two clips; run() then tells the user what is needed.
    m_start->setEnabled(!m_busy);
    m_start->setText(m_busy ? QStringLiteral("合并中…") : QStringLiteral("开始合并"));
    // A status keeps the banner visible after the work ends, which is how a finished or restored
    // merge still shows its outcome.
    m_banner->setVisible(m_busy || m_status);
    m_banner->set(m_busy, m_status, m_progress);
    m_errorLine->setError(m_error);
    m_result->set(m_resultLocalPath, m_busy);
}
