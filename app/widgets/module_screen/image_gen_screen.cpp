/*
 * Drives an image generation page from its inputs to a list of saved results. The members hold the
 * state, and refresh() carries it to the chips, the panel and the result cards. A run saves the
 * draft, submits the job, waits for it, downloads the image, puts the result first in m_results
 * and saves again. build() must come before refresh() or a restore, because it makes the widgets
 * they use. The coroutines that touch the screen after an await hold a QPointer to it, as the page
 * can go away while they are suspended.
 */
#include "widgets/module_screen/image_gen_screen.h"

#include "core/clock.h"
#include "core/failures.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "services/task_history_store.h"
#include "theme/corvanta_theme.h"
#include "widgets/alert_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/library_prompt_picker.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_job_result.h"
#include "widgets/module_screen/module_page.h"
#include "widgets/module_screen/module_run_end.h"
#include "widgets/module_screen/stuck_cancel_status.h"
#include "widgets/module_screen/module_job_wait.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/result_card.h"
#include "widgets/notice_overlay.h"
#include "widgets/save_to_library.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/stuck_jobs_cancel.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

// Only the draft and the prompt field are made here; the chips and the panel come with build().
// Until then the prompt field has no parent.
ImageGenScreen::ImageGenScreen(const ScreenContext& context, Config config, QWidget* parent)
    : QWidget(parent), m_context(context), m_config(std::move(config))
{
    m_draft = new ModuleDraft(context, m_config.module, this);
    // The first callback tells whether there is something worth saving, the second does the save.
    // Passing no prompt override makes persist() read the field at the moment of the save.
    m_draft->setAutosave(
        [this] { return hasSomethingToKeep(); },
        [this](bool onlyOverStored) { startTask(this, m_context, persist(std::nullopt, onlyOverStored)); });
    m_draft->followStoreChanges([this](const TaskHistoryItem& record) { learnNamedFiles(record); });
    m_prompt = new PromptField(QStringLiteral("画面描述"), m_config.promptMinLines, m_config.promptMaxLines);
    m_prompt->setText(m_config.defaultPrompt);
}

ImageGenScreen::~ImageGenScreen() = default;

const QString& ImageGenScreen::draftId() const { return m_draft->id(); }
bool ImageGenScreen::isRestoring() const { return m_draft->restoring(); }
bool ImageGenScreen::savePending() const { return m_draft->savePending(); }

// The first text is the value that goes into m_aspectRatio and the record, the second is what the
// chip shows. They differ for "auto", which is shown as "自动".
const QList<QPair<QString, QString>>& ImageGenScreen::aspectChoices()
{
    static const QList<QPair<QString, QString>> choices{
        {QStringLiteral("9:16"), QStringLiteral("9:16")}, {QStringLiteral("16:9"), QStringLiteral("16:9")},
        {QStringLiteral("1:1"), QStringLiteral("1:1")},   {QStringLiteral("3:4"), QStringLiteral("3:4")},
        {QStringLiteral("4:3"), QStringLiteral("4:3")},   {QStringLiteral("auto"), QStringLiteral("自动")}};
    return choices;
}

const QList<QPair<QString, QString>>& ImageGenScreen::resolutionChoices()
{
    static const QList<QPair<QString, QString>> choices{{QStringLiteral("1K"), QStringLiteral("1K")},
                                                        {QStringLiteral("2K"), QStringLiteral("2K")}};
    return choices;
}

// Puts the page together from top to bottom: header, chips, the optional inputs, prompt, then the
// panel. The first refresh() needs the chips and the panel in place, and the restore is queued
// after it, so the page starts from its defaults.
void ImageGenScreen::build(QWidget* inputs)
{
    QVBoxLayout* column = ModulePage::scrollColumn(this);
    QWidget* page = column->parentWidget();
    column->addWidget(new ModulePageHeader(m_context, m_config.title, m_config.subtitle));

    auto* choices = new QWidget(page);
    auto* flow = new FlowLayout(choices, 10, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto caption = [choices](const QString& text) {
        auto* label = new QLabel(text, choices);
        CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Strong);
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        return label;
    };
    m_aspectChips = new ChoiceChips(
        aspectChoices(),
        [this](const QString& value) {
            m_aspectRatio = value;
            refresh();
            scheduleSave();
        },
        choices);
    m_resolutionChips = new ChoiceChips(
        resolutionChoices(),
        [this](const QString& value) {
            m_resolution = value;
            refresh();
            scheduleSave();
        },
        choices);
    // Captions sit on the chips' middle line.
    const int chipHeight = m_aspectChips->sizeHint().height();
    flow->addWidget(caption(QStringLiteral("比例")));
    flow->addWidget(m_aspectChips);
    auto* gap = new QWidget(choices);
    gap->setFixedWidth(12);
    flow->addWidget(gap);
    flow->addWidget(caption(QStringLiteral("分辨率")));
    flow->addWidget(m_resolutionChips);
    // Only direct children are taken, which are the captions made above; labels nested deeper are
    // not resized. With a height equal to the chips' the vertical centering of the text lines up.
    for (QLabel* label : choices->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        label->setFixedHeight(chipHeight);
    }
    column->addWidget(choices);

    if (inputs) {
        column->addWidget(inputs);
    }
    m_prompt->setParent(page);
    column->addWidget(m_prompt);
    // Connected after the constructor set the default prompt, so that text does not schedule a
    // save here.
    connect(m_prompt, &PromptField::textChanged, this, &ImageGenScreen::scheduleSave);
    connect(m_prompt->libraryButton(), &QToolButton::clicked, this,
            [this] { startTask(this, m_context, pickPrompt()); });

    m_panel.build(
        column, this, m_config.bannerForm, {QStringLiteral("开始生成"), QStringLiteral("生成中…")},
        [this] { startTask(this, m_context, run()); }, [this] { startTask(this, m_context, cancelStuck()); });

    refresh();
    m_draft->restoreAfterFirstFrame(this, [this] { return restore(); });
}

void ImageGenScreen::closeEvent(QCloseEvent* event)
{
    dispose();
    QWidget::closeEvent(event);
}

// Takes the last save when the page closes. The text signal is cut first, so a late change of the
// field cannot schedule another save on a draft that is closing. close() then tells whether a save
// is due and whether it may only go over a stored record.
void ImageGenScreen::dispose()
{
    disconnect(m_prompt, &PromptField::textChanged, this, &ImageGenScreen::scheduleSave);
    const ModuleDraft::LastSave last = m_draft->close();
    if (last == ModuleDraft::LastSave::none) {
        return;
    }
    // Not awaited: the save completes after the screen is gone (a failure is logged).
    startTask(this, m_context, persist(m_prompt->text(), last == ModuleDraft::LastSave::overStoredOnly));
}

void ImageGenScreen::scheduleSave() { m_draft->scheduleSave(); }

// This is a plain function and not a coroutine: it builds the record from the members before it
// returns the task. That is why dispose() can start it and let the screen go, and why callers must
// update m_results before they call it.
QCoro::Task<> ImageGenScreen::persist(std::optional<QString> promptOverride, bool onlyOverStored)
{
    TaskHistoryItem record = buildRecord(promptOverride.value_or(m_prompt->text()));
    // A file the store named in a result meanwhile (a late preview's download) is not this
    // page's to drop, even when this save was taken before the page learnt of it.
    TaskHistoryStore::KeepFromStored keep = [module = m_config.module](const TaskHistoryItem& stored,
                                                                       TaskHistoryItem& written) {
        forEachNamedFile(stored, [&](const QString& id, const QString& url, const QString& path) {
            nameResultFile(written, module, id, url, path);
        });
    };
    return ModuleDraft::persist(std::move(record), m_draft->userKey(), onlyOverStored || savesOnlyOverStored(),
                                std::move(keep));
}

// Calls back with id, URL and path for the results that name a local file. A payload without a
// results array gives no calls, and entries that are not objects are passed over.
void ImageGenScreen::forEachNamedFile(const TaskHistoryItem& record,
                                      const std::function<void(const QString&, const QString&, const QString&)>& each)
{
    const Json* results = json::member(record.payload(), "results");
    if (!results || !results->is_array()) {
        return;
    }
    for (const Json& entry : *results) {
        if (!entry.is_object()) {
            continue;
        }
        const std::optional<QString> path = json::optionalText(entry, "localPath");
        if (MediaCache::isLocalFile(path)) {
            each(json::textOr(entry, "id"), json::textOr(entry, "imageUrl"), *path);
        }
    }
}

// Brings file names from the stored record into the results on screen. Id and URL must both match,
// and a result that has a local file keeps it. The page is refreshed only if something was filled
// in.
void ImageGenScreen::learnNamedFiles(const TaskHistoryItem& record)
{
    bool changed = false;
    forEachNamedFile(record, [&](const QString& id, const QString& url, const QString& path) {
        for (GenResult& result : m_results) {
            if (result.id == id && result.imageUrl.value_or(QString()) == url &&
                !MediaCache::isLocalFile(result.localPath)) {
                result.localPath = path;
                changed = true;
            }
        }
    });
    if (changed) {
        // The cards hold copies of their results, so they have to be rebuilt to offer the new
        // file.
        m_resultsDirty = true;
        refresh();
    }
}

// Names a file in the one result that matches by id and URL, and returns true only if it did. It
// edits a copy of the payload and stores it at the end, so a false return leaves the record
// untouched.
bool ImageGenScreen::nameResultFile(TaskHistoryItem& record, TaskModule module, const QString& id, const QString& url,
                                    const QString& path)
{
    if (record.module() != module) {
        return false;
    }
    Json payload = record.payload();
    const auto results = payload.find("results");
    if (results == payload.end() || !results->is_array()) {
        return false;
    }
    for (std::size_t i = 0; i < results->size(); ++i) {
        Json& entry = (*results)[i];
        if (!entry.is_object() || json::textOr(entry, "id") != id || json::textOr(entry, "imageUrl") != url) {
            continue;
        }
        // A file the record came to name meanwhile (a later preview) stays.
        if (MediaCache::isLocalFile(json::optionalText(entry, "localPath"))) {
            return false;
        }
        entry["localPath"] = json::toStd(path);
        // The top-level path mirrors the first result. With results A and B, a file for A is
        // written in both places, while a file for B changes B's entry alone.
        if (i == 0 && payload.contains("localPath")) {
            payload["localPath"] = json::toStd(path);
        }
        record.setPayload(std::move(payload));
        return true;
    }
    return false;
}

void ImageGenScreen::appendCommonPayload(Json& payload, const QString& prompt) const
{
    payload["prompt"] = json::toStd(prompt);
    payload["aspectRatio"] = json::toStd(m_aspectRatio);
    payload["resolution"] = json::toStd(m_resolution);
    // Their places before "note"; writeResults fills them.
    payload["imageUrl"] = nullptr;
    payload["localPath"] = nullptr;
    payload["note"] = json::fromOptional(m_note);
    writeResults(payload, m_results);
}

// Writes the list and repeats the first result's URL and path at the top level; run() prepends, so
// that is the latest run's. An empty list gives null for both and an empty array.
void ImageGenScreen::writeResults(Json& payload, const QList<GenResult>& results)
{
    payload["imageUrl"] = results.isEmpty() ? Json() : json::fromOptional(results.first().imageUrl);
    payload["localPath"] = results.isEmpty() ? Json() : json::fromOptional(results.first().localPath);
    Json list = Json::array();
    for (const GenResult& result : results) {
        list.push_back(result.toJson());
    }
    payload["results"] = std::move(list);
}

// A stored value is taken only if a chip offers it; otherwise the present choice stays. The chips
// must exist by now, so this cannot run before build().
void ImageGenScreen::restoreChoices(const Json& payload)
{
    if (const auto aspect = json::optionalText(payload, "aspectRatio"); aspect && m_aspectChips->contains(*aspect)) {
        m_aspectRatio = *aspect;
    }
    if (const auto res = json::optionalText(payload, "resolution"); res && m_resolutionChips->contains(*res)) {
        m_resolution = *res;
    }
}

// With dropEmpty set, a result with neither a path nor a URL is left out; one with a URL alone is
// kept. Without it both are returned. A missing or malformed list gives an empty one.
QList<GenResult> ImageGenScreen::readResults(const Json& payload, bool dropEmpty)
{
    QList<GenResult> list;
    const Json* stored = json::member(payload, "results");
    if (!stored || !stored->is_array()) {
        return list;
    }
    for (const Json& entry : *stored) {
        if (!entry.is_object()) {
            continue;
        }
        try {
            GenResult result = GenResult::fromJson(entry);
            const bool empty =
                result.localPath.value_or(QString()).isEmpty() && result.imageUrl.value_or(QString()).isEmpty();
            if (!(dropEmpty && empty)) {
                list.append(std::move(result));
            }
        } catch (const TypeFailure&) {
            // A result with a non-number time is left out; the rest of the record stays.
        }
    }
    return list;
}

QCoro::Task<> ImageGenScreen::restore()
{
    // The first callback gets the record that was found, the second a text to show in the error
    // line. The results are marked dirty before refresh(), or the restored ones might get no
    // cards.
    co_await m_draft->restore(
        [this](const TaskHistoryItem& record) {
            applyRecord(record);
            m_resultsDirty = true;
            refresh();
        },
        [this](const QString& missing) {
            m_error = missing;
            refresh();
        });
}

void ImageGenScreen::setStep(const QString& status, double progress)
{
    m_status = status;
    m_progress = progress;
    refresh();
}

// Uses no member and takes its texts by value, so it can finish after the screen is gone. A failed
// download throws to the caller, while a failed copy falls back to the path of the download.
QCoro::Task<QString> ImageGenScreen::downloadToOutput(QString url, QString hint)
{
    MediaCache cache;
    const QString downloaded = co_await cache.downloadImage(url, hint);
    try {
        co_return co_await MediaCache::copyToOutput(downloaded, hint);
    } catch (const std::exception&) {
        // The copy is for the user's convenience; the download itself is the result.
    }
    co_return downloaded;
}

// Carries one generation through to a saved result. A prompt that validate() refuses stops it
// before m_busy is set, with the reason in the error line. Later failures go through one exit
// below, which shows them, saves the state and enables the page again.
QCoro::Task<> ImageGenScreen::run()
{
    const QString prompt = m_prompt->text().trimmed();
    if (const std::optional<QString> invalid = validate(prompt)) {
        m_error = *invalid;
        refresh();
        co_return;
    }
    QPointer self(this);
    ApiService& api = m_context.read(apiServiceProvider);
    AuthUserNotifier& auth = m_context.read(authUserProvider);
    const QString hint = m_config.hint;
    m_busy = true;
    m_error.reset();
    m_note.reset();
    const QPair<QString, double> first = firstStep();
    m_status = first.first;
    m_progress = first.second;
    m_resultsDirty = true;
    refresh();

    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // save that follows it runs after the try block.
    std::exception_ptr failure;
    try {
        // Saving comes before submitting: if this save throws, the run ends with no job sent.
        co_await persist();
        if (!self) {
            co_return;
        }
        std::optional<Json> submitted = co_await submit(prompt);
        if (!self || !submitted) {
            co_return;
        }
        const ModuleJobWait::Report report = [this](double progress, const QString& status) {
            setStep(status, progress);
        };
        const std::optional<Json> job = co_await ModuleJobWait::settle(
            api, std::move(*submitted), ModuleJobWait::imagePlan(), self.data(), report,
            QPair<QString, double>(QStringLiteral("生成中，请稍候…"), 0.25), QStringLiteral("生成失败"));
        if (!self || !job) {
            co_return;
        }
        const std::optional<ModuleJobResult> fetched = co_await ModuleJobResult::fetch(
            *job, "image_url", QStringLiteral("图片"), &ImageGenScreen::downloadToOutput, hint, self.data(), report);
        if (!self || !fetched) {
            co_return;
        }
        const qint64 now = Clock::instance().nowMs();
        // Prepending keeps the newest result first, which writeResults() relies on for its
        // top-level fields. The chips are disabled while busy, so the user cannot have changed
        // ratio or resolution since the submit. The prompt is the trimmed copy from the start,
        // whatever the field holds now.
        m_results.prepend(GenResult{GenResult::newId(now), now, m_aspectRatio, m_resolution, fetched->url,
                                    fetched->localPath, fetched->note, prompt});
        m_note = fetched->note;
        m_progress = 1.0;
        m_status = QStringLiteral("完成（已保存到本地与历史）");
        m_resultsDirty = true;
        refresh();
        // The record is built as persist() is called, so the new result, note and status have to
        // be set above this line.
        co_await ModuleRunEnd::saved(persist(), self.data(), auth);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        ModuleRunEnd::showFailure(failure, m_error, m_status, m_progress);
        refresh();
        try {
            co_await persist();
        } catch (const std::exception&) {
            // The error line already tells what went wrong.
        }
        if (!self) {
            co_return;
        }
    }
    // Cleared after the last save, so the controls stay disabled until then. The cards depend on
    // the busy state too and are therefore marked dirty.
    m_busy = false;
    m_resultsDirty = true;
    refresh();
}

QCoro::Task<> ImageGenScreen::cancelStuck()
{
    // The callback gets the number of cancelled jobs; an earlier error is cleared so that the
    // status text stands alone.
    return StuckCancelStatus::run(m_context, this, [this](int count) {
        m_error.reset();
        m_status = stuckJobsCancelledText(count);
        refresh();
    });
}

QCoro::Task<> ImageGenScreen::pickPrompt()
{
    QPointer self(this);
    const std::optional<QString> text = co_await showLibraryPromptPicker(m_context);
    // No text means that nothing was picked, and the prompt stays. A picked text replaces the
    // whole field.
    if (self && text) {
        m_prompt->setText(*text);
    }
}

// Shows a result's local file at once, or downloads it from its URL first. The result is taken by
// value, because the card that started this can be rebuilt while the download runs.
QCoro::Task<> ImageGenScreen::previewResult(GenResult result)
{
    QPointer self(this);
    if (MediaCache::isLocalFile(result.localPath)) {
        showImage(m_config.previewTitle, *result.localPath);
        co_return;
    }
    const QString url = result.imageUrl.value_or(QString());
    if (url.isEmpty()) {
        if (m_config.noPreviewNotice) {
            showNotice(m_context, *m_config.noPreviewNotice, 4000);
        }
        co_return;
    }
    // Kept so that a failed or unwanted download can put the earlier status back.
    const std::optional<QString> before = m_status;
    if (m_config.previewShowsStatus) {
        m_status = QStringLiteral("下载图片以便预览…");
        refresh();
    }
    // What a download that lands after the close needs to name its file in the record.
    const bool savedAfterClose = m_config.previewSavedAfterClose;
    const TaskModule module = m_config.module;
    const QString taskId = draftId();
    const std::optional<QString> email = m_draft->userKey();
    std::optional<QString> fresh;
    // As in run(), the failure is carried out of the handler as text, since what to do with it
    // depends on whether the screen still exists.
    QString failure;
    try {
        fresh = co_await downloadToOutput(url, m_config.hint);
    } catch (const std::exception& error) {
        failure = failureMessage(error);
    }
    // From here to the return only the locals copied before the download may be used; the members
    // are gone with the screen.
    if (!self) {
        if (fresh && savedAfterClose) {
            // Only the file it brings goes into the record as stored by then: a task deleted
            // meanwhile stays deleted, and edits made since stay.
            std::function<bool(TaskHistoryItem&)> change = [module, id = result.id, url,
                                                            path = *fresh](TaskHistoryItem& record) {
                return nameResultFile(record, module, id, url, path);
            };
            bool named = false;
            try {
                named = co_await TaskHistoryStore().patch(taskId, std::move(change), email);
            } catch (const std::exception& error) {
                qWarning("save after preview download failed: %s", qPrintable(failureText(error)));
            }
            // A file no record came to name (the task gone, run again, its record unreadable
            // just then, or another file named meanwhile) is known to nothing: it goes.
            if (!named) {
                QFile::remove(*fresh);
            }
        }
        co_return;
    }
    if (!fresh) {
        if (m_config.previewShowsStatus) {
            m_status = before;
            refresh();
        }
        showNotice(m_context, QStringLiteral("无法预览：") + failure, 4000);
        co_return;
    }
    // A file the result came to name meanwhile (a late download the store named) stays; a
    // download that no result takes is known to nothing and goes.
    QString shown = *fresh;
    bool taken = false;
    for (GenResult& entry : m_results) {
        if (entry.id != result.id) {
            continue;
        }
        if (MediaCache::isLocalFile(entry.localPath)) {
            shown = *entry.localPath;
        } else {
            entry.localPath = *fresh;
            taken = true;
        }
    }
    if (!taken) {
        QFile::remove(*fresh);
    }
    if (shown == *fresh && !taken) {
        if (m_config.previewShowsStatus) {
            m_status = before;
            refresh();
        }
        co_return;
    }
    if (m_config.previewShowsStatus) {
        m_status = QStringLiteral("完成");
    }
    m_resultsDirty = true;
    refresh();
    try {
        // The file name is saved before the image opens. A failed save is only logged, and the
        // preview still appears.
        co_await persist();
    } catch (const std::exception& error) {
        qWarning("save after preview download failed: %s", qPrintable(failureText(error)));
    }
    if (!self) {
        co_return;
    }
    showImage(m_config.previewTitle, shown);
}

// Asks first, then drops the entry from the list and saves. The image file itself stays on disk,
// as the question says.
QCoro::Task<> ImageGenScreen::deleteResult(GenResult result)
{
    QPointer self(this);
    const QString text = QStringLiteral("确定删除这条 ") + result.aspectRatio + QStringLiteral(" · ") +
                         result.resolution + QStringLiteral(" 生成结果？本地文件不会自动删除。");
    QList<AlertDialog::Action> actions;
    actions.append({QStringLiteral("取消"), AlertDialog::ActionStyle::Text});
    actions.append({QStringLiteral("删除"), AlertDialog::ActionStyle::Filled});
    const std::optional<int> pressed = co_await AlertDialog::show(m_context, QStringLiteral("删除结果"), text, actions);
    // The answer is the index of the button: 0 is cancel and 1 is delete. An empty answer also
    // differs from 1, so closing the dialog without a choice deletes nothing.
    if (!self || pressed != 1) {
        co_return;
    }
    // Removal goes by id and not by position, since the list may have changed while the dialog was
    // open.
    m_results.removeIf([&result](const GenResult& entry) { return entry.id == result.id; });
    m_resultsDirty = true;
    refresh();
    try {
        co_await persist();
    } catch (const std::exception& error) {
        showNotice(m_context, QStringLiteral("保存失败：") + failureMessage(error), 4000);
    }
}

QCoro::Task<> ImageGenScreen::saveToLibrary(GenResult result)
{
    // The cards offer this action just for results that had a local file when they were built; the
    // test is made again at the press.
    if (!MediaCache::isLocalFile(result.localPath)) {
        showNotice(m_context, QStringLiteral("请先生成并下载到本地"), 4000);
        co_return;
    }
    co_await savePathToLibrary(m_context, m_config.word, TemplateKind::assetImage, *result.localPath);
}

// The path is a copy, so the coroutine does not depend on the card that passed it. A failure is
// shown only while the screen exists.
QCoro::Task<> ImageGenScreen::openResult(QString path)
{
    QPointer self(this);
    try {
        co_await MediaCache::openLocal(path);
    } catch (const std::exception& error) {
        if (self) {
            showNotice(m_context, failureMessage(error), 4000);
        }
    }
}

void ImageGenScreen::showImage(const QString& title, const QString& path)
{
    // The preview runs as a task of its own, so previewResult() ends without waiting for it.
    startTask(this, m_context, showImagePreview(m_context, title, path));
}

// Brings the widgets in line with the members, so code that changes the state calls it afterwards.
// Setting the chips does not call their callbacks, and therefore cannot lead back here. The cards
// are rebuilt only when the panel finds them stale, and the page's own inputs come last.
void ImageGenScreen::refresh()
{
    m_aspectChips->setSelected(m_aspectRatio);
    m_resolutionChips->setSelected(m_resolution);
    m_aspectChips->setEnabled(!m_busy);
    m_resolutionChips->setEnabled(!m_busy);
    m_prompt->libraryButton()->setEnabled(!m_busy);
    m_panel.show(m_busy, m_status, m_progress, m_error, m_note, int(m_results.size()));
    if (m_panel.cardsStale(m_resultsDirty, m_busy)) {
        rebuildResults();
    }
    refreshInputs();
}

// Replaces all cards with new ones in the order of m_results. The actions capture copies of the
// result, so a change to a result needs m_resultsDirty set, or its card would go on acting on the
// old values.
void ImageGenScreen::rebuildResults()
{
    m_resultsDirty = false;
    QVBoxLayout* box = m_panel.clearCards(int(m_results.size()), m_busy);
    for (const GenResult& result : m_results) {
        ResultCard::Actions actions;
        actions.preview = [this, result] { startTask(this, m_context, previewResult(result)); };
        actions.remove = [this, result] { startTask(this, m_context, deleteResult(result)); };
        // Without a local file these two actions stay empty; preview and delete are set for any
        // result.
        if (MediaCache::isLocalFile(result.localPath)) {
            actions.saveToLibrary = [this, result] { startTask(this, m_context, saveToLibrary(result)); };
            actions.open = [this, path = *result.localPath] { startTask(this, m_context, openResult(path)); };
        }
        box->addWidget(new ResultCard(m_context, result, ModuleTimeFormat::time(result.createdAt),
                                      m_panel.cardsEnabled(), std::move(actions)));
    }
}
