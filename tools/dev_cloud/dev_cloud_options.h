#pragma once

#include <QString>
#include <QStringList>

namespace devcloud {

// What the next AI submit should run into, so the client's error paths can be shown.
enum class JobFault { None, Fail, Timeout, Throttle, NoMedia };

// Parses "fail", "timeout", "throttle" or "none"; false for anything else.
bool parseJobFault(const QString& text, JobFault* fault);

// The command line of the stand-in.
struct DevCloudOptions {
    quint16 port = 8100;
    QString stateDir;
    // Reads of a job before it finishes.
    int pollsToFinish = 3;
    JobFault nextFault = JobFault::None;
    QString failText;
    // The newest app version the update check reports; empty: the caller's own version.
    QString latestVersion;
    QString updateUrl;
    QString updateNotes;
    double startCredits = 1000;
    QString ffmpeg;

    // Fills the options from the program's arguments (the program name first). Gives false
    // with *error set for bad input, and false with *helpText set for --help.
    bool parse(const QStringList& arguments, QString* error, QString* helpText);
};

}  // namespace devcloud
