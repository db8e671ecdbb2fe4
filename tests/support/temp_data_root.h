#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testing {

// A private home folder for one test: HOME and USERPROFILE point into it for its
// lifetime, so the data root and the preference files stay out of the real home. The
// preference file and the secret-store entry of the sign-in are private to it as well.
class TempDataRoot {
public:
    TempDataRoot();
    ~TempDataRoot();

    QString home() const { return m_dir.path(); }
    // The data root the app derives from it ("Documents/Corvanta").
    QString dataRoot() const;
    QString path(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldProfile;
    bool m_hadHome;
    bool m_hadProfile;
};

}  // namespace testing
