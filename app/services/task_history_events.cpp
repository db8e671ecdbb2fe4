/*
 * Hands out one shared signal sender, created on first use and never destroyed.
 */
#include "services/task_history_events.h"

TaskHistoryEvents& TaskHistoryEvents::instance()
{
    static TaskHistoryEvents* events = new TaskHistoryEvents;
    return *events;
}
