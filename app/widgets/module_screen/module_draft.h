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
#include "services/task_history_store.h"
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

    // What the page holds that is worth a record, and the save that autosave calls. The
    // autosave keeps to the rule of the last save: a page with nothing to keep writes only
    // over a stored record (`save` gets true then), so it never creates one.
    void setAutosave(std::function<bool()> somethingToKeep, std::function<void(bool onlyOverStored)> save);
    // Restarts the 700 ms wait; nothing while restoring.
    void scheduleSave();
    bool savePending() const { return m_timer.isActive(); }

    // The last save of a page that closes, decided when the close cancels the pending
    // autosave: none while restoring; a save when the page has something to keep; else,
    // when an edit still waited for its autosave, a save only over a stored record, so a
    // removal just before the close is kept and a page that never held anything writes
    // nothing. Only the first close of a page makes one; after it nothing is scheduled.
    enum class LastSave { none, always, overStoredOnly };
    LastSave close();

    // The stored record of this id for the restore, taking its id; none when the draft
    // (its page) went meanwhile, and none with `missing` given "找不到历史任务：" + id when
    // there is no record. A file of that id that could not be read, or a history folder
    // that could not be, and a record of another module make the draft take a new id, so
    // its saves never write over what is stored there.
    QCoro::Task<std::optional<TaskHistoryItem>> restoreRecord(std::function<void(const QString&)> missing);

    // The restore after the first frame, restoring meanwhile: a record of this module is
    // handed to `apply` (the id already taken from it); otherwise as restoreRecord. Neither
    // is called once the draft (its screen) is gone.
    QCoro::Task<> restore(std::function<void(const TaskHistoryItem&)> apply,
                          std::function<void(const QString&)> missing);
    // When a draft was given: `restore` started after `screen`'s first frame (the page has
    // been drawn once by then).
    void restoreAfterFirstFrame(QWidget* screen, std::function<QCoro::Task<>()> restore);
    // The same with the restore above.
    void restoreAfterFirstFrame(QWidget* screen, std::function<void(const TaskHistoryItem&)> apply,
                                std::function<void(const QString&)> missing);

    // `learn` gets the record of this draft each time the store changes it on its own (not
    // while restoring, nor once the page closed), so the page shows what the record holds.
    void followStoreChanges(std::function<void(const TaskHistoryItem&)> learn);

    // A record of this draft stamped now, pinnedAt 0.
    TaskHistoryItem record(const QString& title, const std::optional<QString>& statusLine,
                           const std::optional<QString>& summary, Json payload) const;
    // Writes `record`, keeping the stored createdAt and a stored title that is not blank,
    // and what `keep` takes from the stored record; with `onlyOverStored`, only when a
    // record of that id is stored. Takes everything by value, so it completes after the
    // screen is gone.
    static QCoro::Task<> persist(TaskHistoryItem record, std::optional<QString> email, bool onlyOverStored = false,
                                 TaskHistoryStore::KeepFromStored keep = {});

private:
    ScreenContext m_context;
    TaskModule m_module;
    QString m_id;
    std::optional<QString> m_userKey;
    bool m_shouldRestore = false;
    bool m_restoring = false;
    bool m_closed = false;
    QTimer m_timer;
    std::function<bool()> m_somethingToKeep;
    std::function<void(bool)> m_save;
};
