/*
 * Makes and inspects small media files by running ffmpeg and ffprobe as child processes. Each
 * function builds an argument list and passes it to one blocking helper, which gives back the
 * standard output or throws with the tool's own error text. The tools are named without a folder,
 * so the system's search path must hold them.
 */
#include "support/test_clips.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <stdexcept>

namespace testing {

namespace {

// Blocks for up to 60 seconds. A tool that cannot start, takes longer, crashes or exits with a
// code other than 0 ends in the same exception.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // ffmpeg reads key presses from its standard input; the null device keeps it from waiting on
    // the test's terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error((program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                                  QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError()))
                                     .toStdString());
    }
    return process.readAllStandardOutput();
}

}  // namespace

void makeClip(const QString& path, int width, int height, double seconds, bool withAudio)
{
    const QString length = QString::number(seconds);
    QStringList arguments;
    // The lavfi inputs are generated by ffmpeg itself, so no source file is needed; -y replaces a
    // clip already at the path.
    arguments << QStringLiteral("-hide_banner") << QStringLiteral("-loglevel") << QStringLiteral("error")
              << QStringLiteral("-y") << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
              << QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(length);
    if (withAudio) {
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(length);
    }
    // With yuv420p, libx264 needs an even width and an even height.
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
              << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (withAudio) {
        arguments << QStringLiteral("-c:a") << QStringLiteral("aac");
    }
    arguments << path;
    runTool(QStringLiteral("ffmpeg"), arguments);
}

ClipInfo probeClip(const QString& path)
{
    QStringList arguments;
    arguments << QStringLiteral("-v") << QStringLiteral("error") << QStringLiteral("-show_entries")
              << QStringLiteral("stream=codec_type,width,height:format=duration") << QStringLiteral("-of")
              << QStringLiteral("json") << path;
    const QJsonObject root = QJsonDocument::fromJson(runTool(QStringLiteral("ffprobe"), arguments)).object();
    ClipInfo info;
    info.durationSec =
        root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    for (const QJsonValue& value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        if (type == QStringLiteral("video")) {
            info.hasVideo = true;
            info.width = stream.value(QStringLiteral("width")).toInt();
            info.height = stream.value(QStringLiteral("height")).toInt();
        } else if (type == QStringLiteral("audio")) {
            info.hasAudio = true;
        }
    }
    return info;
}

QByteArray grayFrame(const QString& path, double seconds)
{
    QStringList arguments;
    // With -ss before -i ffmpeg seeks in the input before decoding. The final "-" sends the frame
    // to standard output, one byte per pixel.
    arguments << QStringLiteral("-v") << QStringLiteral("error") << QStringLiteral("-ss") << QString::number(seconds)
              << QStringLiteral("-i") << path << QStringLiteral("-frames:v") << QStringLiteral("1")
              << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
              << QStringLiteral("gray") << QStringLiteral("-");
    return runTool(QStringLiteral("ffmpeg"), arguments);
}

}  // namespace testing
