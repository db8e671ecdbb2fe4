#pragma once

#include "account_store.h"
#include "dev_cloud_options.h"
#include "job_board.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>

class QHttpServerRequest;

namespace devcloud {

class MediaMaker;

// The HTTP/1.1 side of the stand-in: routes every endpoint of the cloud API to the account
// store, the job board and the media maker, serves "/media/...", and logs one line per
// request on standard output (method, path, status, time; never a body or a header).
class DevCloudServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit DevCloudServer(const DevCloudOptions& options, QObject* parent = nullptr);
    ~DevCloudServer() override;

    // Loads the state and listens on 127.0.0.1; false with *error when it cannot.
    bool start(QString* error);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>".
    QString baseUrl() const;
    // What the next AI submit runs into.
    void setNextFault(JobFault fault, const QString& text = {});
    // Silences the request log (tests).
    void setLogging(bool on) { m_logging = on; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QString file;  // when set, the body is this file
    };

    Reply route(const QHttpServerRequest& request);
    Reply auth(const QString& action, const QHttpServerRequest& request);
    Reply submit(const QString& kind, const QString& accountId, const QJsonObject& body);
    Reply readJob(const QString& id, const QString& accountId);
    Reply upload(const QString& kind, const QString& accountId, const QHttpServerRequest& request);
    Reply billing(const QString& what, bool post, const QString& accountId, const QJsonObject& body);
    Reply updateCheck(const QHttpServerRequest& request);
    Reply debugNextJob(const QJsonObject& body);
    Reply media(const QString& path);

    // Starts making the job's media; the job finishes only once it exists.
    void produce(Job& job, const QJsonObject& body);
    void chargeIfDone(Job& job);
    QString tokenOf(const QHttpServerRequest& request) const;

    static Reply json(int status, const QJsonObject& body);
    static Reply failure(int status, const QString& error, const QString& code = {});

    DevCloudOptions m_options;
    std::unique_ptr<AccountStore> m_accounts;
    JobBoard m_jobs;
    MediaMaker* m_media = nullptr;
    JobFault m_nextFault;
    QString m_failText;
    quint16 m_port = 0;
    bool m_logging = true;
};

}  // namespace devcloud
