/*
 * Runs the server executable as a child process and learns its address from what it prints. Port 0
 * leaves the choice of port to the system, so the constructor reads standard output until the
 * serving line appears.
 */
#include "support/dev_cloud_process.h"

#include <QRegularExpression>

namespace testing {

DevCloudProcess::DevCloudProcess(const QString& executable, const QString& stateDir, int pollsToFinish,
                                 const QStringList& extraArguments)
{
    QStringList arguments = {"--state", stateDir, "--port", "0", "--polls", QString::number(pollsToFinish)};
    arguments += extraArguments;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(executable, arguments);
    if (!m_process.waitForStarted(10000)) {
        return;
    }
    // The first line names the address it serves.
    static const QRegularExpression serving(QStringLiteral("serving (http://127\\.0\\.0\\.1:\\d+)"));
    // Output arrives in pieces that may cut the line in two, so the match runs over all of it so
    // far. The 10 s limit holds for each wait, not for the whole start.
    QByteArray seen;
    while (m_base.isEmpty() && m_process.waitForReadyRead(10000)) {
        seen += m_process.readAllStandardOutput();
        const auto match = serving.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            m_base = match.captured(1);
        }
    }
}

DevCloudProcess::~DevCloudProcess()
{
    m_process.terminate();
    // Asks first and kills after 5 s, then waits again so that the process is reaped before
    // m_process goes.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString DevCloudProcess::log()
{
    // Reading empties the buffers, so a call gives only what came since the last read.
    return QString::fromUtf8(m_process.readAllStandardOutput() + m_process.readAllStandardError());
}

}  // namespace testing
