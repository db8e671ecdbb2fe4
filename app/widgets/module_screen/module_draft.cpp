#include "widgets/module_screen/module_draft.h"

#include "core/clock.h"
#include "services/auth_user_notifier.h"
#include "services/task_history_store.h"
#include "widgets/task_starter.h"

#include <QPointer>
#include <QWidget>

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
            m_save();
        }
    });
}

void ModuleDraft::scheduleSave()
{
    if (m_restoring) {
        return;
    }
    m_timer.start();
}

ModuleDraft::LastSave ModuleDraft::close(bool somethingToKeep)
{
    const bool pending = m_timer.isActive();
    m_timer.stop();
    if (m_restoring) {
        return LastSave::none;
    }
    if (somethingToKeep) {
        return LastSave::always;
    }
    return pending ? LastSave::overStoredOnly : LastSave::none;
}

QCoro::Task<std::optional<TaskHistoryItem>> ModuleDraft::load() const
{
    TaskHistoryStore store;
    co_return co_await store.load(m_id, userKey());
}

QCoro::Task<> ModuleDraft::restore(std::function<void(const TaskHistoryItem&)> apply,
                                   std::function<void(const QString&)> missing)
{
    QPointer self(this);
    m_restoring = true;
    std::optional<TaskHistoryItem> record;
    try {
        record = co_await load();
    } catch (const std::exception&) {
        // A history folder that cannot be read counts as a missing record.
    }
    if (!self) {
        co_return;
    }
    if (!record) {
        m_restoring = false;
        missing(QStringLiteral("找不到历史任务：") + m_id);
        co_return;
    }
    if (record->module() == m_module) {
        m_id = record->id();
        apply(*record);
    } else {
        m_id = TaskHistoryStore::newId(m_module);
    }
    m_restoring = false;
}

TaskHistoryItem ModuleDraft::record(const QString& title, const std::optional<QString>& statusLine,
                                    const std::optional<QString>& summary, Json payload) const
{
    const qint64 now = Clock::instance().nowMs();
    return TaskHistoryItem(m_id, m_module, now, now, title, statusLine, summary, 0, std::move(payload));
}

QCoro::Task<> ModuleDraft::persist(TaskHistoryItem record, std::optional<QString> email, bool onlyOverStored)
{
    TaskHistoryStore store;
    co_await store.saveKeepingOrigin(std::move(record), std::move(email), onlyOverStored);
}

void ModuleDraft::restoreAfterFirstFrame(QWidget* screen, std::function<QCoro::Task<>()> restore)
{
    if (!m_shouldRestore) {
        return;
    }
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
