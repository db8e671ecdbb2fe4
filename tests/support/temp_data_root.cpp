#include "support/temp_data_root.h"

#include <QDir>

namespace testing {

TempDataRoot::TempDataRoot()
    : m_oldHome(qgetenv("HOME")), m_oldProfile(qgetenv("USERPROFILE")), m_hadHome(qEnvironmentVariableIsSet("HOME")),
      m_hadProfile(qEnvironmentVariableIsSet("USERPROFILE"))
{
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("USERPROFILE", m_dir.path().toUtf8());
}

TempDataRoot::~TempDataRoot()
{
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
