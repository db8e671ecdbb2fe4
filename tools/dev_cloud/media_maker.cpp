/*
 * Paints cards, runs ffmpeg for clips and maps "/media/..." paths to files below one root folder.
 * Pictures are written synchronously, while makeClip() and redub() build an argument list and hand
 * it to runFfmpeg(), which reports through the done callback, with an empty error meaning success.
 * newMediaPath() only makes up a name; the writers create its folder and file.
 */
#include "media_maker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace devcloud {

namespace {

// Two minutes for one ffmpeg run, after which it is killed.
constexpr int kFfmpegLimitMs = 120000;

// Scales one hash byte to a hue: 128 gives 180 and 255 gives 358. The unsigned cast keeps bytes
// above 127 from becoming negative hues.
QColor colorFrom(const QByteArray& hash, int offset)
{
    return QColor::fromHsv(static_cast<unsigned char>(hash[offset]) * 360 / 256, 150, 200);
}

}  // namespace

MediaMaker::MediaMaker(const QString& mediaRoot, const QString& ffmpeg, QObject* parent)
    : QObject(parent), m_root(QDir(mediaRoot).absolutePath()), m_ffmpeg(ffmpeg)
{
    // Falls back to a search of PATH. The name may still be empty afterwards, which runFfmpeg()
    // reports when a clip is wanted.
    if (m_ffmpeg.isEmpty()) {
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    }
    QDir().mkpath(m_root);
}

// Checks twice: first the text of each segment, then the resolved location on disk, because a
// symbolic link can lead out of the folder without any ".." in the path.
QString MediaMaker::fileForMediaPath(const QString& path) const
{
    if (!path.startsWith(QLatin1String("/media/"))) {
        return {};
    }
    // Drops the 7 characters of "/media/", so "/media/a/b.png" becomes "a/b.png".
    const QString relative = path.mid(7);
    const QStringList segments = relative.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        // An empty segment stands for a doubled or trailing slash, or for "/media/" alone.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
            segment.contains(QLatin1Char('\\'))) {
            return {};
        }
    }
    const QFileInfo info(m_root + QLatin1Char('/') + relative);
    // Resolves links, and is empty for a file that does not exist. The slash added to the root
    // below keeps a sibling folder such as "media2" from passing as "media".
    const QString canonical = info.canonicalFilePath();
    const QString root = QFileInfo(m_root).canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')) || !info.isFile()) {
        return {};
    }
    return canonical;
}

QString MediaMaker::fileForUrl(const QString& url) const
{
    const QUrl parsed(url.trimmed());
    if (!parsed.isValid()) {
        return {};
    }
    // A bare path has no scheme and skips the host check. Only the path part is used further on,
    // so a query is ignored.
    if (!parsed.scheme().isEmpty()) {
        const QString host = parsed.host();
        if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) {
            return {};
        }
    }
    return fileForMediaPath(parsed.path());
}

QString MediaMaker::newMediaPath(const QString& folder, const QString& prefix, const QString& extension)
{
    return QStringLiteral("/media/%1/%2-%3.%4")
        .arg(folder, prefix)
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(extension);
}

// The longer side is 2048 for "2K" and 1024 for anything else. "9:16" at 1024 gives 1024 * 9 / 16
// = 576 by 1024; "5:7" gives 731, made 730 by the final mask.
QSize MediaMaker::imageSize(const QString& aspectRatio, const QString& resolution)
{
    const int longSide = resolution.trimmed().compare(QLatin1String("2K"), Qt::CaseInsensitive) == 0 ? 2048 : 1024;
    int w = 1;
    int h = 1;
    const QStringList parts = aspectRatio.split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool okW = false;
        bool okH = false;
        const int pw = parts[0].trimmed().toInt(&okW);
        const int ph = parts[1].trimmed().toInt(&okH);
        // Text that is not two numbers from 1 to 100, such as "auto", leaves the ratio at 1:1. The
        // upper limit keeps the short side at 10 pixels or more.
        if (okW && okH && pw > 0 && ph > 0 && pw <= 100 && ph <= 100) {
            w = pw;
            h = ph;
        }
    }
    QSize size = w >= h ? QSize(longSide, longSide * h / w) : QSize(longSide * w / h, longSide);
    // Even sides, as video encoders need them.
    return QSize(size.width() & ~1, size.height() & ~1);
}

QImage MediaMaker::drawCard(const QSize& size, const QString& title, const QString& text, const QList<QImage>& insets)
{
    QImage image(size, QImage::Format_RGB32);
    // The colours come from the text and title, so the same input gets the same gradient.
    const QByteArray hash = QCryptographicHash::hash(text.toUtf8() + title.toUtf8(), QCryptographicHash::Md5);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, colorFrom(hash, 0).darker(160));
    gradient.setColorAt(1, colorFrom(hash, 1));
    painter.fillRect(image.rect(), gradient);

    // Margins, gaps and fonts scale with this unit. A 1024 by 576 card gives 576 / 24 = 24, so an
    // 18 pixel title and body text starting at 36.
    const int unit = qMax(8, qMin(size.width(), size.height()) / 24);
    const QRect inner = image.rect().adjusted(unit, unit, -unit, -unit);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(qMax(10, unit * 3 / 4));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 200));
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, title);

    // Stays 0 without insets, which leaves their space to the text.
    int insetHeight = 0;
    if (!insets.isEmpty()) {
        insetHeight = inner.height() / 4;
        const int gap = unit / 2;
        int x = inner.left();
        for (const QImage& inset : insets) {
            if (inset.isNull()) {
                continue;
            }
            const QImage scaled =
                inset.scaled(inner.width(), insetHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // The row ends at the first inset that does not fit; later ones are not tried.
            if (x + scaled.width() > inner.right()) {
                break;
            }
            const QRect target(x, inner.bottom() - scaled.height(), scaled.width(), scaled.height());
            painter.fillRect(target.adjusted(-3, -3, 3, 3), QColor(255, 255, 255, 220));
            painter.drawImage(target, scaled);
            x += scaled.width() + gap;
        }
    }

    // Leaves two units at the top for the title and one unit above the insets.
    QRect textRect = inner.adjusted(0, unit * 2, 0, -insetHeight - unit);
    font.setBold(false);
    // Each step takes a tenth off, rounded down: 36, 32, 28, 25 and so on. If nothing fits, the
    // loop ends at 8 or below and that size is used unmeasured.
    int pixel = unit * 3 / 2;
    // Shrink the text until it fits.
    for (; pixel > 8; pixel = pixel * 9 / 10) {
        font.setPixelSize(pixel);
        const QRect need = QFontMetrics(font).boundingRect(textRect, Qt::TextWordWrap | Qt::AlignLeft, text);
        if (need.height() <= textRect.height()) {
            break;
        }
    }
    font.setPixelSize(pixel);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, text);
    // Detaches the painter before the image is handed out.
    painter.end();
    return image;
}

bool MediaMaker::saveImage(const QImage& image, const QString& mediaPath, QString* error) const
{
    // Drops "/media" but keeps the slash that follows. The path must have that prefix, as
    // newMediaPath() makes it; it is not checked here.
    const QString file = m_root + mediaPath.mid(6);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (!image.save(file, "PNG")) {
        *error = QStringLiteral("cannot write %1").arg(file);
        return false;
    }
    return true;
}

// Loops a still frame into a video and adds a sine tone. The callback can run before this method
// returns, when the frame cannot be written or ffmpeg is not found.
void MediaMaker::makeClip(const QImage& frame, int seconds, int toneHz, const QString& mediaPath, Done done)
{
    const QString file = m_root + mediaPath.mid(6);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A temporary input beside the clip, which runFfmpeg() removes when the run is over.
    const QString framePath = file + QStringLiteral(".frame.png");
    if (!frame.save(framePath, "PNG")) {
        done(QStringLiteral("cannot write %1").arg(framePath));
        return;
    }
    const QString secondsText = QString::number(seconds);
    // The looped picture has no end of its own, so -t sets the length. The bar's x is t * iw / 2
    // modulo iw, so it crosses the frame every two seconds. The yuv420p format needs even sides,
    // which imageSize() provides, and faststart puts the index at the front so that playback can
    // begin before the whole file has arrived.
    const QStringList arguments = {
        QStringLiteral("-v"),
        QStringLiteral("error"),
        QStringLiteral("-y"),
        QStringLiteral("-loop"),
        QStringLiteral("1"),
        QStringLiteral("-framerate"),
        QStringLiteral("24"),
        QStringLiteral("-i"),
        framePath,
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(toneHz).arg(seconds),
        QStringLiteral("-vf"),
        QStringLiteral("drawbox=x='mod(t*iw/2,iw)':y=ih-ih/12:w=iw/8:h=ih/24:color=white@0.8:t=fill,format=yuv420p"),
        QStringLiteral("-t"),
        secondsText,
        QStringLiteral("-c:v"),
        QStringLiteral("libx264"),
        QStringLiteral("-preset"),
        QStringLiteral("ultrafast"),
        QStringLiteral("-c:a"),
        QStringLiteral("aac"),
        QStringLiteral("-b:a"),
        QStringLiteral("96k"),
        QStringLiteral("-shortest"),
        QStringLiteral("-movflags"),
        QStringLiteral("+faststart"),
        file};
    runFfmpeg(arguments, framePath, std::move(done));
}

void MediaMaker::redub(const QString& sourceFile, int toneHz, const QString& mediaPath, Done done)
{
    const QString file = m_root + mediaPath.mid(6);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Takes the picture from the first input and the sound from the second. The video stream is
    // copied without encoding; the tone is endless, so -shortest ends it with the video.
    const QStringList arguments = {QStringLiteral("-v"),
                                   QStringLiteral("error"),
                                   QStringLiteral("-y"),
                                   QStringLiteral("-i"),
                                   sourceFile,
                                   QStringLiteral("-f"),
                                   QStringLiteral("lavfi"),
                                   QStringLiteral("-i"),
                                   QStringLiteral("sine=frequency=%1:sample_rate=44100").arg(toneHz),
                                   QStringLiteral("-map"),
                                   QStringLiteral("0:v:0"),
                                   QStringLiteral("-map"),
                                   QStringLiteral("1:a:0"),
                                   QStringLiteral("-c:v"),
                                   QStringLiteral("copy"),
                                   QStringLiteral("-c:a"),
                                   QStringLiteral("aac"),
                                   QStringLiteral("-b:a"),
                                   QStringLiteral("96k"),
                                   QStringLiteral("-shortest"),
                                   QStringLiteral("-movflags"),
                                   QStringLiteral("+faststart"),
                                   file};
    runFfmpeg(arguments, QString(), std::move(done));
}

void MediaMaker::runFfmpeg(const QStringList& arguments, const QString& cleanup, Done done)
{
    // Here the callback runs at once, before the caller gets control back.
    if (m_ffmpeg.isEmpty()) {
        if (!cleanup.isEmpty()) {
            QFile::remove(cleanup);
        }
        done(QStringLiteral("ffmpeg not found; install ffmpeg or pass --ffmpeg"));
        return;
    }
    auto* process = new QProcess(this);
    // Owned by the process, so it goes away with it.
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    // Both handlers below hold their own copy of this closure, so the flag that limits it to one
    // report lives on the process they share. Deletion is deferred because this runs inside one of
    // the process's own signals.
    auto finish = [process, cleanup, done = std::move(done)](const QString& error) {
        if (process->property("reported").toBool()) {
            return;
        }
        process->setProperty("reported", true);
        if (!cleanup.isEmpty()) {
            QFile::remove(cleanup);
        }
        done(error);
        process->deleteLater();
    };
    // Killing does not report by itself; it leads to the finished signal with a crash status,
    // which takes the failure path below.
    connect(limit, &QTimer::timeout, process, [process]() { process->kill(); });
    connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // A process that never started emits no finished signal, so this case is reported here.
        // Other errors, such as a crash, are left to that handler.
        if (error == QProcess::FailedToStart) {
            finish(QStringLiteral("ffmpeg could not start: %1").arg(process->errorString()));
        }
    });
    connect(process, &QProcess::finished, process, [process, finish](int exitCode, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && exitCode == 0) {
            finish(QString());
            return;
        }
        // Keeps the last 300 characters of the error output.
        const QString detail = QString::fromUtf8(process->readAllStandardError()).trimmed().right(300);
        finish(QStringLiteral("ffmpeg failed (exit %1): %2").arg(exitCode).arg(detail));
    });
    limit->start(kFfmpegLimitMs);
    process->start(m_ffmpeg, arguments);
}

}  // namespace devcloud
