#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing {

// Starts the dev_cloud program on a free port of loopback and stops it again.
class DevCloudProcess {
public:
    DevCloudProcess(const QString& program, const QString& stateDir, int pollsToFinish = 3);
    ~DevCloudProcess();
    Q_DISABLE_COPY(DevCloudProcess)

    // "http://127.0.0.1:<port>", empty when it did not start.
    QString baseUrl() const { return m_base; }
    QString log();

private:
    QProcess m_process;
    QString m_base;
};

}  // namespace testing
