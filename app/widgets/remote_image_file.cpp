/*
 * Downloads images into a temporary folder and finds them again by a file name derived from the
 * address. The presence of that file is the only record of success, so fetch ends by asking
 * cached, both for the caller that downloads and for those that wait.
 */
#include "widgets/remote_image_file.h"

#include "core/plain_http_client.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <QCoroSignal>

#include <memory>

namespace {

QTemporaryDir& folder()
{
    // Created on first use; QTemporaryDir removes the folder and its contents when it is destroyed
    // at normal exit.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/corvanta-remote-XXXXXX"));
    return dir;
}

QString fileFor(const QString& url)
{
    // The hex digest is a valid file name of fixed length, whatever characters the address holds.
    const QByteArray hash = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder().filePath(QString::fromLatin1(hash));
}

// Marks one load in flight; the waiters of the same address follow its `done` signal.
class PendingLoad : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // Emitted after failure as well as success, so waiters check the file afterwards.
    void done();
};

QHash<QString, PendingLoad*>& pending()
{
    static QHash<QString, PendingLoad*> loads;
    return loads;
}

}  // namespace

QString RemoteImageFile::cached(const QString& url)
{
    if (url.isEmpty() || !folder().isValid()) {
        return {};
    }
    const QString path = fileFor(url);
    return QFileInfo(path).isFile() ? path : QString();
}

QCoro::Task<QString> RemoteImageFile::fetch(QString url)
{
    if (url.isEmpty() || !folder().isValid()) {
        co_return QString();
    }
    if (const QString hit = cached(url); !hit.isEmpty()) {
        co_return hit;
    }
    if (PendingLoad* load = pending().value(url)) {
        co_await qCoro(load, &PendingLoad::done);
        co_return cached(url);
    }
    auto* load = new PendingLoad;
    pending().insert(url, load);
    try {
        PlainHttpClient client;
        co_await client.download(url, fileFor(url));
    } catch (...) {
        // Shown as missing; the next view of the address tries again.
    }
    // The entry goes before the signal: a waiter that fetches again after a failure would
    // otherwise find this load and wait for a signal already sent. deleteLater keeps the object
    // alive while the signal is delivered.
    pending().remove(url);
    Q_EMIT load->done();
    load->deleteLater();
    co_return cached(url);
}

#include "remote_image_file.moc"
