/*
 * Streams a response body into a temporary file that replaces the target only on commit. Chunks
 * are written as they arrive, while the body of a non-2xx answer is collected for the failure
 * message instead. The coroutine sleeps until the reply finishes, by itself or through an abort
 * after a stop or a failed write, and then sorts out the result in a fixed order: stop, disk
 * error, no status, bad status, broken body, commit.
 */
#include "core/plain_http_client.h"

#include "core/http_client.h"
#include "core/stop_signal.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <QCoroSignal>

namespace {
// An error page is kept in memory for the failure; more than this is cut.
constexpr qsizetype kMaxErrorBody = 1 << 20;
}  // namespace

PlainHttpClient::PlainHttpClient() : m_network(std::make_unique<QNetworkAccessManager>())
{
    // The deleter given to the reply in download() disposes of it, so the manager must not do so
    // as well.
    m_network->setAutoDeleteReplies(false);
}

// Defined here because the header only declares QNetworkAccessManager, and the unique_ptr needs
// the full type to delete it.
PlainHttpClient::~PlainHttpClient() = default;

QCoro::Task<> PlainHttpClient::download(QString url, QString filePath, std::shared_ptr<StopSignal> stop)
{
    const QString stoppedMessage = QStringLiteral("下载已停止：") + url;
    // stopped() is emitted once, so a signal set before this call would never reach the connection
    // made below.
    if (stop && stop->isSet()) {
        throw Failure(stoppedMessage);
    }
    const QUrl target(url);
    const HttpRequestInfo info = HttpClient::requestInfo(QStringLiteral("GET"), target, QString(), url);

    QDir().mkpath(QFileInfo(filePath).absolutePath());
    // QSaveFile writes beside the target and renames on commit.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Failure(QStringLiteral("无法写入文件: ") + filePath);
    }

    // The proxy belongs to the shared manager, so it is chosen anew for each request, right before
    // get() with no suspension between.
    m_network->setProxy(HttpClient::isLoopbackHost(target.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                                  : QNetworkProxy(QNetworkProxy::DefaultProxy));

    QNetworkRequest request(target);
    // Deleted later: the coroutine resumes inside the reply's own finished signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(m_network->get(request),
                                                                   [](QNetworkReply* r) { r->deleteLater(); });
    // Bounds what the reply holds unread, so a large file does not pile up in memory when the disk
    // is slower than the network.
    reply->setReadBufferSize(1 << 20);

    // Context of the connections below: their lambdas refer to locals of this coroutine, and the
    // connections end with it.
    QObject guard;
    bool writeFailed = false;
    QByteArray errorBody;
    QNetworkReply* raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, &guard, [&] {
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray chunk = raw->readAll();
        // A missing status reads as 0 and so never reaches the file. The cut is exact: with
        // 1,048,000 bytes collected, a chunk of 4,096 adds only the 576 left up to 1,048,576.
        if (status < 200 || status > 299) {
            errorBody.append(chunk.left(kMaxErrorBody - errorBody.size()));
            return;
        }
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
        }
    });

    // The partial file goes as the stop comes, before anything else runs: whoever stops the
    // download may remove its folder right after.
    bool stopped = false;
    if (stop) {
        QObject::connect(stop.get(), &StopSignal::stopped, &guard, [&] {
            stopped = true;
            // A cancelled commit closes and removes the temporary file.
            file.cancelWriting();
            file.commit();
            raw->abort();
        });
    }

    // Awaiting a finished() that was already emitted would never resume.
    if (!raw->isFinished()) {
        co_await qCoro(raw, &QNetworkReply::finished);
    }
    QObject::disconnect(raw, nullptr, &guard, nullptr);
    if (stop) {
        QObject::disconnect(stop.get(), nullptr, &guard, nullptr);
    }
    // Checked first, since the abort also leaves a network error on the reply and the file has
    // been given up already.
    if (stopped) {
        throw Failure(stoppedMessage);
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Comes before the transport check because the abort after a failed write would otherwise be
    // reported as a network error.
    if (writeFailed) {
        file.cancelWriting();
        throw Failure(QStringLiteral("无法写入文件: ") + filePath);
    }
    if (!status.isValid()) {
        file.cancelWriting();
        throw HttpFailure::fromTransport(info, raw->error(), raw->errorString(), target.host());
    }
    const int code = status.toInt();
    if (code < 200 || code > 299) {
        file.cancelWriting();
        errorBody.append(raw->readAll().left(kMaxErrorBody - errorBody.size()));
        throw HttpFailure::fromStatus(
            info, HttpAnswer{code, HttpClient::decodeBody(errorBody, raw->rawHeader("Content-Type"))});
    }
    const QByteArray rest = raw->readAll();
    // A 2xx status alone is not enough: a connection lost halfway through the body keeps its 200
    // and shows only in error().
    if (raw->error() != QNetworkReply::NoError || file.write(rest) != rest.size()) {
        file.cancelWriting();
        if (raw->error() != QNetworkReply::NoError) {
            throw HttpFailure::fromTransport(info, raw->error(), raw->errorString(), target.host());
        }
        throw Failure(QStringLiteral("无法写入文件: ") + filePath);
    }
    if (!file.commit()) {
        throw Failure(QStringLiteral("无法写入文件: ") + filePath);
    }
}
