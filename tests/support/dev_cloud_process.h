#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing {

// Starts the dev_cloud stand-in as its own process on a free port and stops it again.
class DevCloudProcess {
public:
    DevCloudProcess(const QString& executable, const QString& stateDir, const QStringList& extraArguments = {});
    ~DevCloudProcess();
    Q_DISABLE_COPY(DevCloudProcess)

    // "http://127.0.0.1:<port>", empty when it did not start.
    QString baseUrl() const { return m_base; }
    // What it printed so far (for failure messages).
    QString log();

private:
    QProcess m_process;
    QString m_base;
};

}  // namespace testing
