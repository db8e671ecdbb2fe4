/*
 * Points the process's home variables, the user-scope INI path and the LocalPrefs service name at
 * a temporary folder while the object lives.
 */
#include "support/temp_data_root.h"

#include "core/local_prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace testing {

// The two flags are needed besides the saved values, because qgetenv gives an empty array for an
// unset variable as well as for an empty one.
TempDataRoot::TempDataRoot()
    : m_oldHome(qgetenv("HOME")), m_oldProfile(qgetenv("USERPROFILE")), m_hadHome(qEnvironmentVariableIsSet("HOME")),
      m_hadProfile(qEnvironmentVariableIsSet("USERPROFILE"))
{
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("USERPROFILE", m_dir.path().toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral(".config")));
    // The process id keeps test programs that run side by side apart, and the counter keeps
    // objects within one process apart.
    static int serial = 0;
    LocalPrefs::overrideServiceForTesting(
        QStringLiteral("Corvanta-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial));
}

TempDataRoot::~TempDataRoot()
{
    LocalPrefs::overrideServiceForTesting(std::nullopt);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    // A variable that was unset before is removed again, not left behind as an empty one.
    if (m_hadHome) {
        qputenv("HOME", m_oldHome);
    } else {
        qunsetenv("HOME");
    }
    if (m_hadProfile) {
        qputenv("USERPROFILE", m_oldProfile);
    } else {
        qunsetenv("USERPROFILE");
    }
}

QString TempDataRoot::dataRoot() const { return QDir(m_dir.path()).filePath(QStringLiteral("Documents/Corvanta")); }

QString TempDataRoot::path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

}  // namespace testing
