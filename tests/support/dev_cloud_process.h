#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testing {

// Starts the dev_cloud executable on a free port with its own state folder, and stops it
// again. baseUrl() is empty when it did not come up (log() tells why).
class DevCloudProcess {
public:
    DevCloudProcess(const QString& executable, const QString& stateDir, int pollsToFinish = 3,
                    const QStringList& extraArguments = {});
    DevCloudProcess(const QString& executable, const QString& stateDir, const QStringList& extraArguments)
        : DevCloudProcess(executable, stateDir, 3, extraArguments)
    {
    }
    ~DevCloudProcess();
    Q_DISABLE_COPY(DevCloudProcess)

    QString baseUrl() const { return m_base; }
    QString log();

private:
    QProcess m_process;
    QString m_base;
};

}  // namespace testing
