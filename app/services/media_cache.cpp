/*
 * Brings media into the data root's folders, by download or by copying a local file, and returns
 * the path where it now lies. The download methods hand back an existing local path unchanged and
 * fetch only web addresses. The copy methods check the source first, build a time-stamped name and
 * copy in the background. The file's extension picks the folder in copyLocalFile, which also
 * clears cached pixmaps for the new path when it is an image. Failures reach the awaiting caller
 * as exceptions.
 */
#include "services/media_cache.h"

#include "core/background.h"
#include "core/failures.h"
#include "core/plain_http_client.h"
#include "services/data_root.h"
#include "engine/services/url_launcher_service.h"
#include "utils/local_files.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Entries are lower case with the dot, so callers lower-case an extension before looking it up.
// The image list also decides whether a copy triggers cache eviction.
const QStringList kImageExts{".png", ".jpg", ".jpeg", ".webp", ".gif", ".bmp", ".heic", ".heif"};
const QStringList kVideoExts{".mp4", ".mov", ".webm", ".mkv", ".avi", ".m4v"};
const QStringList kAudioExts{".mp3", ".wav", ".m4a", ".aac", ".ogg", ".flac"};

// Text without one of these two prefixes is handled as a local path by the methods below.
bool isWebAddress(const QString& text) { return text.startsWith(u"http://") || text.startsWith(u"https://"); }

// The hint less a trailing ".png", ".jpg", ".jpeg", ".webp" or ".gif", in any letter case.
QString stripImageExt(const QString& hint)
{
    // The match uses the lower-case text but the cut is made in the original, so "Cat.PNG" gives
    // "Cat". Only one extension goes: "a.jpg.png" gives "a.jpg".
    const QString lower = hint.toLower();
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp", ".gif"}) {
        if (lower.endsWith(QLatin1String(ext))) {
            return hint.left(hint.size() - qsizetype(qstrlen(ext)));
        }
    }
    return hint;
}

// Each run of reserved characters becomes one underscore, then each run of blanks does: "a<>b"
// gives "a_b", while "a: b" gives "a__b" because the two runs are replaced separately. Blank text
// gives "dup", so the name never starts with the bare time stamp.
QString safeFileStem(const QString& text)
{
    static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*]+"));
    // Unicode blanks too (U+3000, U+00A0): without the option \s is ASCII only.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("dup");
    }
    return QString(trimmed).replace(reserved, QStringLiteral("_")).replace(blanks, QStringLiteral("_"));
}

QString extFromUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) {
        return QStringLiteral(".png");
    }
    const QString path = parsed.path().toLower();
    if (path.endsWith(u".jpg") || path.endsWith(u".jpeg")) {
        return QStringLiteral(".jpg");
    }
    if (path.endsWith(u".webp")) {
        return QStringLiteral(".webp");
    }
    if (path.endsWith(u".gif")) {
        return QStringLiteral(".gif");
    }
    return QStringLiteral(".png");
}

QString fileIn(const QString& folder, const QString& name)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

// Takes both paths by value because the coroutine is suspended during the copy and still returns
// `target` afterwards.
QCoro::Task<QString> copyInto(QString src, QString target)
{
    const auto copy = [src, target] { LocalFiles::copy(src, target, false); };
    co_await runInBackground(copy);
    co_return target;
}

// QPixmap::load caches a file under "qt_pixmap", its absolute path, its modification time,
// its size and the pixmap type, each of the last three as fixed-width lower-case hex.
QString pixmapLoadKey(const QFileInfo& info)
{
    const auto hex = [](quint64 value, int width) {
        return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
    };
    // The text must match Qt's own key exactly, padding included, or the removal finds nothing: a
    // size of 4096 is written as "0000000000001000". Time and size are those of the file as it is
    // now.
    return QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
           hex(quint32(info.lastModified().toSecsSinceEpoch()), 8) + hex(quint64(info.size()), 16) + hex(0, 8);
}

}  // namespace

MediaCache::MediaCache() : m_client(std::make_shared<PlainHttpClient>()) {}

MediaCache::MediaCache(std::shared_ptr<PlainHttpClient> client) : m_client(std::move(client)) {}

QCoro::Task<QString> MediaCache::downloadImage(QString url, QString hint)
{
    if (url.isEmpty()) {
        throw ArgumentError(QStringLiteral("url empty"));
    }
    if (!isWebAddress(url)) {
        if (QFileInfo(url).isFile()) {
            co_return url;
        }
        throw StateError(QStringLiteral("本地图片不存在：") + url);
    }
    const QString stem = hint.isEmpty() ? QStringLiteral("img") : stripImageExt(hint);
    const QString target =
        fileIn(DataRoot::imagesDir(), stem + QLatin1Char('-') + DataRoot::timeStamp() + extFromUrl(url));
    // Keep the client alive for the whole download, even if this cache goes away meanwhile.
    const std::shared_ptr<PlainHttpClient> client = m_client;
    co_await client->download(url, target);
    // The file on disk is the proof of success; a download that returns without leaving one is
    // reported as failed.
    if (!QFileInfo(target).isFile()) {
        throw StateError(QStringLiteral("图片下载失败"));
    }
    co_return target;
}

QCoro::Task<QString> MediaCache::downloadVideo(QString url, std::optional<QString> preferredName)
{
    if (url.isEmpty()) {
        throw ArgumentError(QStringLiteral("url empty"));
    }
    if (!isWebAddress(url)) {
        if (QFileInfo(url).isFile()) {
            co_return url;
        }
        throw StateError(QStringLiteral("本地视频不存在：") + url);
    }
    QString stem = QStringLiteral("video");
    if (preferredName && !preferredName->isEmpty()) {
        // Cuts ".mp4" in any letter case, so "clip.MP4" does not end up with the extension twice.
        // The target is named .mp4 whatever the address ends with.
        stem = preferredName->endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) ? preferredName->chopped(4)
                                                                                    : *preferredName;
    }
    const QString target =
        fileIn(DataRoot::videosDir(), stem + QLatin1Char('-') + DataRoot::timeStamp() + QStringLiteral(".mp4"));
    const std::shared_ptr<PlainHttpClient> client = m_client;
    co_await client->download(url, target);
    if (!QFileInfo(target).isFile()) {
        throw StateError(QStringLiteral("视频下载失败"));
    }
    co_return target;
}

MediaCache::~MediaCache() = default;

// An empty or unlisted extension lands in the output folder, so every input gets a folder.
QString MediaCache::folderForExt(const QString& ext)
{
    const QString lower = ext.toLower();
    if (kImageExts.contains(lower)) {
        return DataRoot::imagesDir();
    }
    if (kVideoExts.contains(lower)) {
        return DataRoot::videosDir();
    }
    if (kAudioExts.contains(lower)) {
        return DataRoot::audioDir();
    }
    return DataRoot::outputDir();
}

QCoro::Task<QString> MediaCache::copyToOutput(QString path, QString hint)
{
    if (!QFileInfo(path).isFile()) {
        throw StateError(QStringLiteral("文件不存在：") + path);
    }
    // A source without an extension is named as .png in the output folder; its content is copied
    // as it is.
    QString ext = LocalFiles::extensionOf(path);
    if (ext.isEmpty()) {
        ext = QStringLiteral(".png");
    }
    const QString stem = hint.isEmpty() ? QStringLiteral("file") : stripImageExt(hint);
    const QString target = fileIn(DataRoot::outputDir(), stem + QLatin1Char('-') + DataRoot::timeStamp() + ext);
    co_return co_await copyInto(path, target);
}

QCoro::Task<QString> MediaCache::copyLocalFile(QString src, QString hint)
{
    if (!QFileInfo(src).isFile()) {
        throw StateError(QStringLiteral("文件不存在：") + src);
    }
    const QString ext = LocalFiles::extensionOf(src);
    // An empty hint falls back to the source's own name. Cleaning follows the stem extraction, so
    // separators in a path hint are not first turned into underscores.
    const QString stem = safeFileStem(LocalFiles::stemOf(hint.isEmpty() ? src : hint));
    const QString target = fileIn(folderForExt(ext), stem + QLatin1Char('-') + DataRoot::timeStamp() + ext);
    co_await copyInto(src, target);
    // Runs after the copy because one of the two cache keys needs the new file's time and size.
    if (kImageExts.contains(ext.toLower())) {
        co_await evictLocalImage(target);
    }
    co_return target;
}

// The extension still decides the folder: a .mp4 passed here goes to the videos folder.
QCoro::Task<QString> MediaCache::copyLocalImage(QString src, QString hint)
{
    co_return co_await copyLocalFile(std::move(src), std::move(hint));
}

QString MediaCache::imageCacheKey(const QString& path)
{
    return QStringLiteral("corvanta-local-image:") + QFileInfo(path).absoluteFilePath();
}

QCoro::Task<> MediaCache::evictLocalImage(std::optional<QString> path)
{
    if (!path || path->isEmpty() || isWebAddress(*path)) {
        co_return;
    }
    // This key depends on the path alone, so it is dropped even when the file is gone. The key of
    // QPixmap::load can be rebuilt only while the file exists. QPixmapCache must be used from the
    // application's main thread.
    QPixmapCache::remove(imageCacheKey(*path));
    const QFileInfo info(*path);
    if (info.isFile()) {
        QPixmapCache::remove(pixmapLoadKey(info));
    }
    co_return;
}

bool MediaCache::isLocalFile(const std::optional<QString>& path)
{
    if (!path || path->isEmpty() || isWebAddress(*path)) {
        return false;
    }
    return QFileInfo(*path).isFile();
}

QCoro::Task<> MediaCache::openLocal(QString path)
{
    if (!QFileInfo(path).isFile()) {
        throw StateError(QStringLiteral("文件不存在：") + path);
    }
    // The app's launcher service takes precedence; Qt's desktop services are used only when no
    // instance exists.
    if (UrlLauncherService* launcher = UrlLauncherService::instance()) {
        launcher->openDocument(path);
    } else {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
    co_return;
}
