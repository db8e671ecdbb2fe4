#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class PlainHttpClient;

// The one place that puts media files into the media folders of the data root: downloads
// of result media, copies of local files, the local-file test, eviction of replaced images
// from the image cache and opening a file with its associated program.
class MediaCache {
public:
    // Downloads with a new plain HTTP client.
    MediaCache();
    explicit MediaCache(std::shared_ptr<PlainHttpClient> client);
    ~MediaCache();

    // The local path of the image: a local path that exists is returned as it is; an address
    // is downloaded into "images" as "<hint less image extension>-<time stamp><ext>".
    QCoro::Task<QString> downloadImage(QString url, QString hint);
    // The same for videos: into "videos" as "<preferredName less .mp4>-<time stamp>.mp4".
    QCoro::Task<QString> downloadVideo(QString url, std::optional<QString> preferredName = std::nullopt);

    // A copy for the user's own use in "output".
    static QCoro::Task<QString> copyToOutput(QString path, QString hint);
    // A copy in the media folder of the file's extension, named by a safe stem of the hint.
    static QCoro::Task<QString> copyLocalFile(QString src, QString hint);
    static QCoro::Task<QString> copyLocalImage(QString src, QString hint);

    // Drops the decoded image of a local file from the image caches, so that a file replaced
    // under the same path is decoded anew.
    static QCoro::Task<> evictLocalImage(std::optional<QString> path);
    // The key under which the app's widgets keep a decoded local image in QPixmapCache
    // (one entry per file, whatever size it was decoded at).
    static QString imageCacheKey(const QString& path);

    // Whether `path` names an existing local file (not a folder, not a web address).
    static bool isLocalFile(const std::optional<QString>& path);

    // Asks the system to open the file with its associated program; does not wait for it.
    static QCoro::Task<> openLocal(QString path);

    // The media folder for an extension (dot included, any letter case).
    static QString folderForExt(const QString& ext);

private:
    std::shared_ptr<PlainHttpClient> m_client;
};
