#pragma once

#include "widgets/thumbnail_loader.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QPainter;

#include <QCoroTask>

// A picture of an image file, decoded off the UI thread by `ThumbnailLoader` when it is
// first painted (so only tiles on screen load). Shows a light panel while loading and a
// broken-image icon when the file cannot be decoded. With `FitWidth` the widget takes the
// picture's height once loaded.
class ThumbnailView : public QWidget {
    Q_OBJECT

public:
    explicit ThumbnailView(QSize size, ThumbnailLoader::Fit fit = ThumbnailLoader::Fit::CropToFill,
                           QWidget* parent = nullptr);
    Q_DISABLE_COPY(ThumbnailView)

    // Shows `path` (an empty path shows the empty panel).
    void setPath(const QString& path);
    QString path() const { return m_path; }
    void setCornerRadius(qreal radius);
    void setBackground(const QColor& color);
    // Darkens the picture (video posters).
    void setDimmed(bool dimmed);
    // Without the icon an undecodable file shows the plain panel (the result cards).
    void setBrokenIcon(bool shown);
    // Shows the picture at another size (decoded anew when next painted).
    void setPictureSize(QSize size);
    // Starts loading now instead of at the first paint.
    void loadNow();

    enum class State { Empty, Idle, Loading, Loaded, Broken };
    State state() const { return m_state; }
    const QPixmap& picture() const { return m_picture; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // Loading ended (loaded or broken).
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(quint64 generation);
    void paintFrame(QPainter& painter) const;
    void drawPicture(QPainter& painter) const;
    void restart();
    void applySize();

    QSize m_size;
    ThumbnailLoader::Fit m_fit;
    QString m_path;
    QPixmap m_picture;
    State m_state = State::Empty;
    quint64 m_generation = 0;
    qreal m_radius = 10;
    QColor m_background;
    bool m_dimmed = false;
    bool m_brokenIcon = true;
};
