#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace devcloud {

// One part of a multipart/form-data body.
struct FormPart {
    QString name;
    QString fileName;
    QByteArray contentType;
    QByteArray data;
};

// Splits a multipart/form-data body into its parts.
class MultipartForm {
public:
    // The boundary from a Content-Type header value; empty when it names none.
    static QByteArray boundaryOf(const QByteArray& contentType);
    // Parts of the body; an empty list when the body does not follow the boundary.
    static QList<FormPart> parse(const QByteArray& body, const QByteArray& boundary);
};

}  // namespace devcloud
