#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>

class QNetworkAccessManager;
class StopSignal;

// Downloads of result media: no base address, no token, no time-outs.
class PlainHttpClient {
public:
    PlainHttpClient();
    ~PlainHttpClient();
    Q_DISABLE_COPY(PlainHttpClient)

    // Streams the body of `url` into `filePath`. The file appears only when the whole body
    // arrived; a failure (HttpFailure for non-2xx and transport errors, Failure for disk
    // errors) leaves no partial file and keeps an earlier file of that name. Once `stop` is
    // set the download ends at once, its partial file gone, and fails.
    QCoro::Task<> download(QString url, QString filePath, std::shared_ptr<StopSignal> stop = nullptr);

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
};
