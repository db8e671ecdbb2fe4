#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

namespace devcloud {

// Makes the media of finished jobs on the spot: PNG cards painted with QPainter and short
// MP4 clips with sound made by ffmpeg. Owns the media folder that "/media/..." serves.
class MediaMaker : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const QString& error)>;

    MediaMaker(const QString& mediaRoot, const QString& ffmpeg, QObject* parent = nullptr);

    QString mediaRoot() const { return m_root; }
    // The file under the media folder that a "/media/..." path or an address of this server
    // names; empty when it names none (other hosts are never fetched).
    QString fileForUrl(const QString& url) const;
    // The file of a request path "/media/<rel>"; empty when it leaves the media folder.
    QString fileForMediaPath(const QString& path) const;
    // A new unique name inside a media sub-folder, as "/media/<folder>/<name>.<ext>".
    static QString newMediaPath(const QString& folder, const QString& prefix, const QString& extension);

    // Size of a picture for an aspect ratio ("9:16", "auto", ...) and resolution ("1K", "2K").
    static QSize imageSize(const QString& aspectRatio, const QString& resolution);
    // A gradient card with a title, the text wrapped on it and small copies of the inputs.
    static QImage drawCard(const QSize& size, const QString& title, const QString& text, const QList<QImage>& insets);
    // Writes a PNG under the media folder; false with *error on failure.
    bool saveImage(const QImage& image, const QString& mediaPath, QString* error) const;

    // A clip of `seconds` showing the frame with a moving bar, with a tone of `toneHz`.
    void makeClip(const QImage& frame, int seconds, int toneHz, const QString& mediaPath, Done done);
    // The video of `sourceFile` with a new tone as its sound.
    void redub(const QString& sourceFile, int toneHz, const QString& mediaPath, Done done);

private:
    void runFfmpeg(const QStringList& arguments, const QString& cleanup, Done done);

    QString m_root;
    QString m_ffmpeg;
};

}  // namespace devcloud
