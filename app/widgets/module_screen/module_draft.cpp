/*
 * Holds the identity of one page's task record and decides when that record may be read and
 * written. The constructor settles the id and the user and, for a given draft, starts out
 * restoring, which keeps autosave and the closing save off until that flag is cleared. Edits then
 * restart a single-shot timer whose timeout calls the page's save callback; close() stops the
 * timer and tells the caller which last save to make. A restore can replace the id, so saves have
 * to take it from the draft afterwards.
 */
#include "widgets/module_screen/module_draft.h"

#include "core/clock.h"
#include "services/auth_user_notifier.h"
#include "services/task_history_events.h"
#include "services/task_history_store.h"
#include "widgets/task_starter.h"

#include <QPointer>
#include <QWidget>

#include <utility>

ModuleDraft::ModuleDraft(const ScreenContext& context, TaskModule module, QObject* parent)
    : QObject(parent), m_context(context), m_module(module)
{
    const bool given = context.draftId && !context.draftId->isEmpty();
    m_id = given ? *context.draftId : TaskHistoryStore::newId(module);
    m_shouldRestore = given;
    if (const auto& user = context.read(authUserProvider).state()) {
        m_userKey = user->email;
    }
    // From construction on, so a close before the restore started saves nothing either.
    m_restoring = given;
    m_timer.setSingleShot(true);
    m_timer.setInterval(kAutosaveDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_save) {
            m_save(!m_somethingToKeep());
        }
    });
}

// The timer checks m_save but calls m_somethingToKeep unchecked, so a non-empty save needs a
// callable predicate with it.
void ModuleDraft::setAutosave(std::function<bool()> somethingToKeep, std::function<void(bool)> save)
{
    m_somethingToKeep = std::move(somethingToKeep);
    m_save = std::move(save);
}

void ModuleDraft::scheduleSave()
{
    if (m_restoring || m_closed) {
        return;
    }
    m_timer.start();
}

ModuleDraft::LastSave ModuleDraft::close()
{
    // Read before stop() clears it: if the page is emptied and closed 300 ms later, the edit is
    // still pending and the answer is overStoredOnly rather than none.
    const bool pending = m_timer.isActive();
    m_timer.stop();
    // The page closes when it is left and again when it goes: the first close decides.
    const bool closedBefore = std::exchange(m_closed, true);
    // m_closed is already set here, so a restore that ends after the close cannot bring autosave
    // back.
    if (m_restoring || closedBefore) {
        return LastSave::none;
    }
    if (m_somethingToKeep && m_somethingToKeep()) {
        return LastSave::always;
    }
    return pending ? LastSave::overStoredOnly : LastSave::none;
}

QCoro::Task<std::optional<TaskHistoryItem>> ModuleDraft::restoreRecord(std::function<void(const QString&)> missing)
{
    // The page may go while the store reads, so after the await no member is touched until this
    // pointer has been checked.
    QPointer self(this);
    const QString id = m_id;
    TaskHistoryStore::Found found;
    bool unread = false;
    try {
        TaskHistoryStore store;
        found = co_await store.find(id, userKey());
    } catch (const std::exception&) {
        // The history folder cannot be read: what is stored under the id is not known.
        unread = true;
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (!found.record) {
        // A record that is there but could not be read (another program holds the file, it
        // is damaged) is never written over: the page goes on as a new task of its own.
        if (unread || found.fileExists) {
            m_id = TaskHistoryStore::newId(m_module);
        }
        // Names the id that was asked for, as m_id may be new by now. When no file exists under
        // it, the draft keeps that id and a later save can create the record there.
        missing(QStringLiteral("找不到历史任务：") + id);
        co_return std::nullopt;
    }
    // The page gets no message in this case: missing is not called, and it carries on under the
    // new id.
    if (found.record->module() != m_module) {
        m_id = TaskHistoryStore::newId(m_module);
        co_return std::nullopt;
    }
    m_id = found.record->id();
    co_return std::move(found.record);
}

QCoro::Task<> ModuleDraft::restore(std::function<void(const TaskHistoryItem&)> apply,
                                   std::function<void(const QString&)> missing)
{
    QPointer self(this);
    m_restoring = true;
    const std::optional<TaskHistoryItem> record = co_await restoreRecord(std::move(missing));
    if (!self) {
        co_return;
    }
    // Applied while still restoring: what the record sets schedules no save.
    if (record) {
        apply(*record);
    }
    m_restoring = false;
}

TaskHistoryItem ModuleDraft::record(const QString& title, const std::optional<QString>& statusLine,
                                    const std::optional<QString>& summary, Json payload) const
{
    const qint64 now = Clock::instance().nowMs();
    return TaskHistoryItem(m_id, m_module, now, now, title, statusLine, summary, 0, std::move(payload));
}

QCoro::Task<> ModuleDraft::persist(TaskHistoryItem record, std::optional<QString> email, bool onlyOverStored,
                                   TaskHistoryStore::KeepFromStored keep)
{
    // The store lives in the coroutine's own frame and no draft member is used, so the write does
    // not depend on the page.
    TaskHistoryStore store;
    co_await store.saveKeepingOrigin(std::move(record), std::move(email), onlyOverStored, std::move(keep));
}

void ModuleDraft::followStoreChanges(std::function<void(const TaskHistoryItem&)> learn)
{
    connect(&TaskHistoryEvents::instance(), &TaskHistoryEvents::patched, this,
            [this, learn = std::move(learn)](const QString& user, const QString& id, const TaskHistoryItem& record) {
                // The event carries the user in the store's key form, so the e-mail goes through
                // the same conversion before the two are compared.
                if (!m_restoring && !m_closed && id == m_id && user == TaskHistoryStore::userKey(m_userKey)) {
                    learn(record);
                }
            });
}

void ModuleDraft::restoreAfterFirstFrame(QWidget* screen, std::function<QCoro::Task<>()> restore)
{
    if (!m_shouldRestore) {
        return;
    }
    // With screen as the timer's context, the start is dropped if the screen is destroyed first.
    // The closure goes once the timer has fired, so a restore that suspends must keep what it
    // needs in its own frame, not in lambda captures.
    QTimer::singleShot(0, screen, [screen, context = m_context, restore = std::move(restore)] {
        startTask(screen, context, restore());
    });
}

void ModuleDraft::restoreAfterFirstFrame(QWidget* screen, std::function<void(const TaskHistoryItem&)> apply,
                                         std::function<void(const QString&)> missing)
{
    restoreAfterFirstFrame(
        screen, [this, apply = std::move(apply), missing = std::move(missing)] { return restore(apply, missing); });
}
