/*
 * Keeps and clears the sign-in, with each call building its own keychain job or QSettings object
 * and awaiting it to its end. A token call sets the key, hands the job to runJob() and only then
 * reads error(), because a keychain job reports failure there instead of throwing. Setters treat
 * an empty value as removal, and clearAuth() is built from those two removal paths.
 */
#include "core/local_prefs.h"

#include "core/failures.h"

#include <QSettings>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Runs a keychain job to its end; the job never falls back to a plain file.
QCoro::Task<> runJob(QKeychain::Job* job)
{
    // The callers keep the job in their own coroutine frame and read its error and text after it
    // has finished, so it must not delete itself.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

Failure storeFailure(const QKeychain::Job& job)
{
    // The error text of the store only, never the value.
    return Failure(QStringLiteral("secret store: ") + job.errorString());
}

// Read when a job is made, so a change reaches the next call and not a job already running.
std::optional<QString> g_serviceOverride;

}  // namespace

QString LocalPrefs::service() { return g_serviceOverride.value_or(QString::fromLatin1(kService)); }

void LocalPrefs::overrideServiceForTesting(std::optional<QString> service) { g_serviceOverride = std::move(service); }

QCoro::Task<std::unique_ptr<QSettings>> LocalPrefs::p()
{
    co_return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Corvanta"),
                                          QStringLiteral("Corvanta"));
}

QCoro::Task<std::optional<QString>> LocalPrefs::getToken()
{
    QKeychain::ReadPasswordJob job(service());
    job.setKey(QString::fromLatin1(kTokenKey));
    co_await runJob(&job);
    if (job.error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job.error() != QKeychain::NoError) {
        throw storeFailure(job);
    }
    co_return job.textData();
}

QCoro::Task<> LocalPrefs::removeToken()
{
    QKeychain::DeletePasswordJob job(service());
    job.setKey(QString::fromLatin1(kTokenKey));
    co_await runJob(&job);
    // An entry that is already absent counts as removed, which lets clearAuth() go on to the
    // e-mail.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        throw storeFailure(job);
    }
}

QCoro::Task<> LocalPrefs::setToken(QString value)
{
    // Stored as it is, an empty token would come back from getToken() as a text instead of none.
    if (value.isEmpty()) {
        co_await removeToken();
        co_return;
    }
    QKeychain::WritePasswordJob job(service());
    job.setKey(QString::fromLatin1(kTokenKey));
    job.setTextData(value);
    co_await runJob(&job);
    if (job.error() != QKeychain::NoError) {
        throw storeFailure(job);
    }
}

QCoro::Task<> LocalPrefs::setEmail(QString value)
{
    const std::unique_ptr<QSettings> settings = co_await p();
    if (value.isEmpty()) {
        settings->remove(QString::fromLatin1(kEmailKey));
    } else {
        settings->setValue(QString::fromLatin1(kEmailKey), value);
    }
    // setValue() and remove() change only the cache; sync() writes the file, so the status tells
    // of a failed write only after it.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        throw Failure(QStringLiteral("preferences could not be written"));
    }
}

QCoro::Task<> LocalPrefs::clearAuth()
{
    // A failing secret store throws here and leaves the e-mail stored.
    co_await removeToken();
    co_await setEmail(QString());
}
