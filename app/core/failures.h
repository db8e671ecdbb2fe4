#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

// One hierarchy for every failure the app raises; screens catch `Failure` by reference.
// The text form mirrors what a user-facing fallback message is built from.
class Failure : public std::exception {
public:
    explicit Failure(QString message);
    ~Failure() override = default;

    // The message the failure carries (may be empty).
    const QString& message() const { return m_message; }
    virtual bool hasMessage() const { return !m_message.isEmpty(); }
    // "Exception: " + message for a plain failure; subclasses have their own prefix.
    virtual QString toString() const;
    const char* what() const noexcept override;

protected:
    QString m_message;

private:
    mutable std::string m_what;
};

// Bad input given to an operation.
class ArgumentError : public Failure {
public:
    using Failure::Failure;
    QString toString() const override;
};

// An operation that cannot run in the current state (missing local media and the like).
class StateError : public Failure {
public:
    using Failure::Failure;
    QString toString() const override;
};

// A value of the wrong shape, mostly an answer body that is not what the call needs.
class TypeFailure : public Failure {
public:
    using Failure::Failure;
    QString toString() const override;
};

// A failure of the file system (creating a folder, listing, reading, writing, copying,
// deleting), with the path it concerns and the system's reason when one is known.
class FileSystemFailure : public Failure {
public:
    FileSystemFailure(QString message, QString path, QString osError = {});
    const QString& path() const { return m_path; }
    const QString& osError() const { return m_osError; }
    // "FileSystemException: <message>, path = '<path>' (OS Error: <reason>)"
    QString toString() const override;

private:
    QString m_path;
    QString m_osError;
};

// The text form of any exception: Failure::toString, else what().
QString failureText(const std::exception& error);
// The message of a failure shown on its own: its message, else its text form.
QString failureMessage(const std::exception& error);
// The same for a caught exception of any type; one that is no std::exception gives a generic text.
QString failureMessage(const std::exception_ptr& error);
