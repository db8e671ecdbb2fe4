#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

struct ScreenContext;

// Asks whether to cancel the server jobs that still hold the user's slot: true only when
// the user pressed "取消任务".
QCoro::Task<bool> confirmCancelStuckJobs(const ScreenContext& context);

// Confirms, cancels the active jobs on the server and re-reads the signed-in user; gives
// the number of cancelled jobs, or none when the user did not confirm. A failure of the
// cancel request reaches the caller.
QCoro::Task<std::optional<int>> confirmAndCancelStuckJobs(const ScreenContext& context);

// The status a module screen shows after the cancel: "没有可取消的任务" below 1, else
// "已取消 " + count + " 个卡住任务".
QString stuckJobsCancelledText(int count);
