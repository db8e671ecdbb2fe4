/*
 * Gives each failure type its own text prefix and turns exceptions into display text.
 * failureText() gives the full prefixed form, while failureMessage() prefers the bare message and
 * falls back to the full form.
 */
#include "core/failures.h"

Failure::Failure(QString message) : m_message(std::move(message)) {}

QString Failure::toString() const { return QStringLiteral("Exception: ") + m_message; }

// The text is kept in a member because the caller gets a bare pointer; it stays valid until the
// next what() call or the end of this object.
const char* Failure::what() const noexcept
{
    m_what = toString().toStdString();
    return m_what.c_str();
}

QString ArgumentError::toString() const { return QStringLiteral("Invalid argument(s): ") + m_message; }

QString StateError::toString() const { return QStringLiteral("Bad state: ") + m_message; }

QString TypeFailure::toString() const { return QStringLiteral("TypeError: ") + m_message; }

FileSystemFailure::FileSystemFailure(QString message, QString path, QString osError)
    : Failure(std::move(message)), m_path(std::move(path)), m_osError(std::move(osError))
{
}

// Empty parts are left out. With all three: "FileSystemException: Cannot open file, path =
// '/tmp/a' (OS Error: Denied)".
QString FileSystemFailure::toString() const
{
    QString text = QStringLiteral("FileSystemException: ") + m_message;
    if (!m_path.isEmpty()) {
        text += QStringLiteral(", path = '") + m_path + QLatin1Char('\'');
    }
    if (!m_osError.isEmpty()) {
        text += QStringLiteral(" (OS Error: ") + m_osError + QLatin1Char(')');
    }
    return text;
}

QString failureText(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error)) {
        return failure->toString();
    }
    return QString::fromUtf8(error.what());
}

QString failureMessage(const std::exception& error)
{
    if (const auto* failure = dynamic_cast<const Failure*>(&error); failure && failure->hasMessage()) {
        return failure->message();
    }
    return failureText(error);
}

// Rethrowing is the way to reach the exception inside the pointer. A null pointer, or a thrown
// value not derived from std::exception, falls through to the fixed text.
QString failureMessage(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        return failureMessage(e);
    } catch (...) {
    }
    return QStringLiteral("Exception: unknown error");
}
