#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <optional>

// Decodes image files into small pictures on the thread pool, so a grid of thousands of
// files never stalls the UI thread. Results are kept in Qt's pixmap cache by path, size,
// fit and the file's modification time; loads of the same picture in flight are shared.
class ThumbnailLoader {
public:
    enum class Fit {
        // Scaled to cover `size` and cut to it, centred.
        CropToFill,
        // Scaled to `size.width()`, the height following the picture (size.height() ignored).
        FitWidth,
    };

    // The picture in device pixels of `size`; a null pixmap when the file is missing or
    // does not decode.
    static QCoro::Task<QPixmap> load(QString path, QSize size, Fit fit);
    // The cached picture, when it was loaded before.
    static std::optional<QPixmap> cached(const QString& path, QSize size, Fit fit);
    // Decodes on the calling thread (what `load` runs in the pool); a null image on failure.
    static QImage decode(const QString& path, QSize size, Fit fit);
};
