#pragma once

// The module screen pattern, shared by the single-job module screens.
//
// A screen composes these parts (all in widgets/module_screen/):
// - ModuleDraft: the draft id (the one passed in the context, or a new one), the user key,
//   restore loading, the 700 ms autosave timer and the save that keeps a record's first
//   createdAt and title. Autosave screens call scheduleSave() on every edit, set
//   restoring while a restore is applied, and make their last save on close.
// - ModuleJobWait: the screens' own job wait with their progress table.
// - ProgressBanner (two forms), ChoiceChips, PromptField, ThumbTile, AddTile, ResultCard,
//   ResultList: the shared views; StuckJobActions (widgets/) is the error line.
// - ModuleTimeFormat: the title time and the result-card time.
// - ImageGenScreen: the whole run of the two image screens (text-to-image and
//   image-to-image) on top of the parts above; a screen derives from it and adds only its
//   own inputs, request, record and restore.
// Video, lip-sync, try-on, recognition and merge screens take the parts they need the
// same way: a ModuleDraft member, the views, and ModuleJobWait with their own Plan.

#include "models/task_history.h"
#include "widgets/screen_context.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <optional>

class QWidget;

// One screen's task record: its id, the user key it was opened for, the restore load,
// the debounced autosave and the record write.
class ModuleDraft : public QObject {
    Q_OBJECT

public:
    static constexpr int kAutosaveDelayMs = 700;

    // The id is the context's draft when given and not empty, else a new one.
    ModuleDraft(const ScreenContext& context, TaskModule module, QObject* parent = nullptr);
    Q_DISABLE_COPY(ModuleDraft)

    const QString& id() const { return m_id; }
    void setId(const QString& id) { m_id = id; }
    TaskModule module() const { return m_module; }
    // Whether a draft id was given, so the screen restores it after its first frame.
    bool shouldRestore() const { return m_shouldRestore; }

    // Autosave is off while a restore is applied.
    bool restoring() const { return m_restoring; }
    void setRestoring(bool restoring) { m_restoring = restoring; }

    // The e-mail of the user the page was opened for (none when opened signed out): a page
    // torn down because the user left still saves under that user.
    std::optional<QString> userKey() const { return m_userKey; }

    // The save that autosave calls.
    void setAutosave(std::function<void()> save) { m_save = std::move(save); }
    // Restarts the 700 ms wait; nothing while restoring.
    void scheduleSave();
    bool savePending() const { return m_timer.isActive(); }

    // The last save of a page that closes, decided when the close cancels the pending
    // autosave: none while restoring; a save when the page has something to keep; else,
    // when an edit still waited for its autosave, a save only over a stored record, so a
    // removal just before the close is kept and a page that never held anything writes
    // nothing.
    enum class LastSave { none, always, overStoredOnly };
    LastSave close(bool somethingToKeep);

    // The stored record of this id, none when missing or unreadable.
    QCoro::Task<std::optional<TaskHistoryItem>> load() const;

    // The restore after the first frame, restoring meanwhile: a record of this module is
    // handed to `apply` (the id already taken from it); a missing one gives `missing`
    // "找不到历史任务：" + id. A record of another module is left alone and the draft takes
    // a new id, so its saves never write over that record. Neither is called once the
    // draft (its screen) is gone.
    QCoro::Task<> restore(std::function<void(const TaskHistoryItem&)> apply,
                          std::function<void(const QString&)> missing);
    // When a draft was given: `restore` started after `screen`'s first frame (the page has
    // been drawn once by then).
    void restoreAfterFirstFrame(QWidget* screen, std::function<QCoro::Task<>()> restore);
    // The same with the restore above.
    void restoreAfterFirstFrame(QWidget* screen, std::function<void(const TaskHistoryItem&)> apply,
                                std::function<void(const QString&)> missing);

    // A record of this draft stamped now, pinnedAt 0.
    TaskHistoryItem record(const QString& title, const std::optional<QString>& statusLine,
                           const std::optional<QString>& summary, Json payload) const;
    // Writes `record`, keeping the stored createdAt and a stored title that is not blank;
    // with `onlyOverStored`, only when a record of that id is stored. Takes everything by
    // value, so it completes after the screen is gone.
    static QCoro::Task<> persist(TaskHistoryItem record, std::optional<QString> email, bool onlyOverStored = false);

private:
    ScreenContext m_context;
    TaskModule m_module;
    QString m_id;
    std::optional<QString> m_userKey;
    bool m_shouldRestore = false;
    bool m_restoring = false;
    QTimer m_timer;
    std::function<void()> m_save;
};
