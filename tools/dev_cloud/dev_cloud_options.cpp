/*
 * Turns the program's command line into a filled DevCloudOptions and maps fault words to JobFault
 * values. parse() declares the options, lets QCommandLineParser split the arguments, then
 * converts, checks and stores the values one after another and stops at the first bad one. A false
 * result can therefore leave the struct partly filled, and the caller tells help from an error by
 * which of the two output strings was set. Fault words go through parseJobFault(), which the
 * server's debug endpoint also calls, so both places accept the same words.
 */
#include "dev_cloud_options.h"

#include <QCommandLineParser>

namespace devcloud {

// Outer blanks and letter case are dropped before comparing, so " Timeout " gives
// JobFault::Timeout. Empty text matches no word and gives false. *fault is written only on a
// match, so the caller's value survives a failed call.
bool parseJobFault(const QString& text, JobFault* fault)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("none")) {
        *fault = JobFault::None;
    } else if (t == QLatin1String("fail")) {
        *fault = JobFault::Fail;
    } else if (t == QLatin1String("timeout")) {
        *fault = JobFault::Timeout;
    } else if (t == QLatin1String("throttle")) {
        *fault = JobFault::Throttle;
    } else if (t == QLatin1String("nomedia")) {
        *fault = JobFault::NoMedia;
    } else {
        return false;
    }
    return true;
}

bool DevCloudOptions::parse(const QStringList& arguments, QString* error, QString* helpText)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local stand-in for the Corvanta cloud service (accounts, AI jobs with generated media,\n"
                       "uploads, billing, update check) on 127.0.0.1. Not part of the product.\n\n"
                       "Debug endpoint: POST /debug/next-job with {\"fault\": "
                       "\"fail\"|\"timeout\"|\"throttle\"|\"nomedia\"|\"none\",\n"
                       "\"error\": \"text\"} sets what the next AI submit runs into (nomedia: it completes with\n"
                       "only a note, the text or a default one, and no media address)."));
    // A plain option: QCommandLineParser::parse() neither prints help nor exits, so the isSet()
    // check below has to act on it.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    // The default is text because it takes the same conversion and range check as a typed value.
    // It replaces the member's initializer on every successful parse, so change both together.
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (default 8100; 0 picks a free one)."),
                                        QStringLiteral("port"), QStringLiteral("8100"));
    // Has no default, so a left-out option reads as an empty string and fails the same check as a
    // blank one.
    const QCommandLineOption stateOption(QStringLiteral("state"),
                                         QStringLiteral("Folder for accounts (state.json) and media (required)."),
                                         QStringLiteral("dir"));
    const QCommandLineOption pollsOption(QStringLiteral("polls"),
                                         QStringLiteral("Reads of a job before it finishes (default 3)."),
                                         QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption faultOption(QStringLiteral("next-job"),
                                         QStringLiteral("The first AI submit fails, times out (never finishes), "
                                                        "is throttled (HTTP 429) or completes without media: "
                                                        "fail|timeout|throttle|nomedia."),
                                         QStringLiteral("fault"), QStringLiteral("none"));
    const QCommandLineOption failTextOption(
        QStringLiteral("fail-text"), QStringLiteral("Error text of a job made to fail."), QStringLiteral("text"));
    // Has no default either: an empty value is kept, and updateCheck() takes it to mean that there
    // is no newer version.
    const QCommandLineOption latestOption(QStringLiteral("latest-version"),
                                          QStringLiteral("Newest app version the update check reports "
                                                         "(default: the caller's version, so no update)."),
                                          QStringLiteral("version"));
    const QCommandLineOption updateUrlOption(
        QStringLiteral("update-url"), QStringLiteral("Download address of the newest version."), QStringLiteral("url"));
    const QCommandLineOption notesOption(
        QStringLiteral("update-notes"), QStringLiteral("Release notes of the newest version."), QStringLiteral("text"));
    const QCommandLineOption creditsOption(QStringLiteral("credits"),
                                           QStringLiteral("Credits of a new account (default 1000)."),
                                           QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption ffmpegOption(QStringLiteral("ffmpeg"),
                                          QStringLiteral("The ffmpeg executable (default: ffmpeg from PATH)."),
                                          QStringLiteral("path"));
    // An option has to be in this list to be recognised; the parser reports one that is not as
    // unknown.
    parser.addOptions({helpOption, portOption, stateOption, pollsOption, faultOption, failTextOption, latestOption,
                       updateUrlOption, notesOption, creditsOption, ffmpegOption});

    // parse() is used rather than process(), which would print the message and end the program
    // itself instead of letting the caller decide.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Help is looked at before the values, so "--help" works without the required --state and even
    // next to a bad --port. An unknown option still wins, since the syntax check came first.
    if (parser.isSet(helpOption)) {
        *helpText = parser.helpText();
        return false;
    }
    // Catches values that fell apart at a blank: an unquoted "--state my dir" gives the folder
    // "my" and the stray word "dir".
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    bool ok = false;
    // The range is checked on the wide type before narrowing; cast straight to quint16, 65536
    // would turn into 0 and silently ask for a free port.
    const uint portValue = parser.value(portOption).toUInt(&ok);
    if (!ok || portValue > 65535) {
        *error = QStringLiteral("--port needs a number from 0 to 65535, not \"%1\"").arg(parser.value(portOption));
        return false;
    }
    port = static_cast<quint16>(portValue);
    stateDir = parser.value(stateOption);
    // Trimming serves the check only: a folder of blanks is refused, while an accepted path is
    // stored just as it was typed.
    if (stateDir.trimmed().isEmpty()) {
        *error = QStringLiteral("--state DIR is required (the folder for accounts and media)");
        return false;
    }
    // A failed conversion gives 0, and the member is assigned before the check, so it may hold a
    // refused value when false is returned.
    pollsToFinish = parser.value(pollsOption).toInt(&ok);
    if (!ok || pollsToFinish < 1) {
        *error =
            QStringLiteral("--polls needs a whole number of at least 1, not \"%1\"").arg(parser.value(pollsOption));
        return false;
    }
    // Without the option the default "none" passes through here too. On an unknown word nextFault
    // keeps its earlier value.
    if (!parseJobFault(parser.value(faultOption), &nextFault)) {
        *error = QStringLiteral("--next-job takes fail, timeout, throttle or none, not \"%1\"")
                     .arg(parser.value(faultOption));
        return false;
    }
    failText = parser.value(failTextOption);
    // Trimmed so that a blank version counts as empty, because emptiness is what switches the
    // update off.
    latestVersion = parser.value(latestOption).trimmed();
    updateUrl = parser.value(updateUrlOption);
    updateNotes = parser.value(notesOption);
    // Credits are a double, so 2.5 is accepted, and 0 is a valid start balance.
    startCredits = parser.value(creditsOption).toDouble(&ok);
    if (!ok || startCredits < 0) {
        *error = QStringLiteral("--credits needs a number of at least 0, not \"%1\"").arg(parser.value(creditsOption));
        return false;
    }
    // Stored without checking that the program exists; an omitted option stays an empty string and
    // is handed to MediaMaker like that.
    ffmpeg = parser.value(ffmpegOption);
    return true;
}

}  // namespace devcloud
