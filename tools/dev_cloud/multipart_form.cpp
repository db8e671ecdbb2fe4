/*
 * Cuts a multipart/form-data body into parts held in memory. boundaryOf() supplies the boundary
 * that parse() searches for, and both read header parameters through the same pattern helper. A
 * malformed body gives an empty list, not the parts read so far.
 */
#include "multipart_form.h"

#include <QRegularExpression>

namespace devcloud {

namespace {

// Value of `key` in a header value such as `form-data; name="file"; filename="a.png"`.
QString parameter(const QByteArray& header, const QByteArray& key)
{
    // The name must follow the start or a semicolon, so "name" does not match inside "filename".
    // Group 2 is set only for a quoted value.
    const QRegularExpression re(
        QStringLiteral("(?:^|;)\\s*%1=(\"([^\"]*)\"|[^;]*)").arg(QRegularExpression::escape(QString::fromLatin1(key))),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = re.match(QString::fromUtf8(header));
    if (!match.hasMatch()) {
        return {};
    }
    // Tests the position, not the text, so that a quoted empty value still counts as quoted.
    if (match.capturedStart(2) >= 0) {
        return match.captured(2);
    }
    return match.captured(1).trimmed();
}

}  // namespace

QByteArray MultipartForm::boundaryOf(const QByteArray& contentType)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data")) {
        return {};
    }
    return parameter(contentType, "boundary").toUtf8();
}

QList<FormPart> MultipartForm::parse(const QByteArray& body, const QByteArray& boundary)
{
    QList<FormPart> parts;
    if (boundary.isEmpty()) {
        return parts;
    }
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        qsizetype start = pos + delimiter.size();
        if (body.mid(start, 2) == "--") {
            break;  // closing delimiter
        }
        if (body.mid(start, 2) == "\r\n") {
            start += 2;
        }
        // The line break before a delimiter belongs to the delimiter, so it stays out of the
        // part's data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0) {
            return {};  // truncated body
        }
        const QByteArray raw = body.mid(start, next - start);
        const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return {};
        }
        FormPart part;
        for (const QByteArray& line : raw.left(headerEnd).split('\n')) {
            // Also strips the "\r" left by splitting at "\n".
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0) {
                continue;
            }
            const QByteArray key = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = parameter(value, "name");
                part.fileName = parameter(value, "filename");
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        // Skips the 4 bytes of the blank line; the rest is kept byte for byte.
        part.data = raw.mid(headerEnd + 4);
        parts.append(part);
        // Steps over the line break, so pos is again at the "--" of a delimiter.
        pos = next + 2;
    }
    return parts;
}

}  // namespace devcloud
