#pragma once

#include <QString>
#include <QWidget>

// A rounded box showing a local image cropped to fill, or an icon when there is none.
class ImageTile : public QWidget {
    Q_OBJECT

public:
    ImageTile(const QString& path, QSize size, char32_t fallbackIcon, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ImageTile)

    bool showsImage() const;

private:
    QWidget* m_content = nullptr;
};
