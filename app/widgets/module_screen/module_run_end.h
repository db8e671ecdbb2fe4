#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>

class AuthUserNotifier;

// The last steps of a module screen's run.
class ModuleRunEnd {
public:
    // After a successful run: the record is saved, then the signed-in user read again
    // (its credits changed) unless the screen (`alive`) went away meanwhile.
    static QCoro::Task<> saved(QCoro::Task<> save, QPointer<QObject> alive, AuthUserNotifier& auth);
    // A failed run (none: nothing) shows its failure through ApiErrors on the error line
    // and clears the banner's step.
    static void showFailure(const std::exception_ptr& failure, std::optional<QString>& error,
                            std::optional<QString>& status, std::optional<double>& progress);
    // Awaits a run's body, then ends the run: a failure is shown as showFailure does and
    // the screen is no longer busy. False when the screen (`alive`) went away meanwhile;
    // the references, its members, are then not touched.
    static QCoro::Task<bool> ended(QCoro::Task<> body, QPointer<QObject> alive, std::optional<QString>& error,
                                   std::optional<QString>& status, std::optional<double>& progress, bool& busy);
};
