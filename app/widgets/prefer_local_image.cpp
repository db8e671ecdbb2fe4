/*
 * Shows a local file or an already fetched copy at once, and otherwise starts a download whose
 * result arrives later through fetch.
 */
#include "widgets/prefer_local_image.h"

#include "services/media_cache.h"
#include "widgets/remote_image_file.h"

#include <QPointer>

PreferLocalImage::PreferLocalImage(QSize size, QWidget* parent)
    : ThumbnailView(size, ThumbnailLoader::Fit::CropToFill, parent)
{
}

void PreferLocalImage::setSource(const std::optional<QString>& localPath, const std::optional<QString>& networkUrl)
{
    const bool local = MediaCache::isLocalFile(localPath);
    const QString source = local ? *localPath : networkUrl.value_or(QString());
    // The kind is compared as well as the text, so a string that turns from address into local
    // file is loaded anew.
    if (source == m_source && (local != m_network || source.isEmpty())) {
        return;
    }
    m_source = source;
    m_network = !local && !source.isEmpty();
    if (!m_network) {
        setPath(source);
        return;
    }
    const QString hit = RemoteImageFile::cached(source);
    setPath(hit);
    if (hit.isEmpty()) {
        fetch(source);
    }
}

QCoro::Task<> PreferLocalImage::fetch(QString url)
{
    QPointer<PreferLocalImage> self(this);
    const QString path = co_await RemoteImageFile::fetch(url);
    // During the download the widget may be destroyed or given another source; a late result must
    // not replace the newer picture.
    if (self && m_network && m_source == url) {
        setPath(path);
    }
}
