#pragma once

#include "models/template_library.h"

#include <QAbstractButton>

class ElidedLabel;
class ThumbnailView;

// One library entry as a tile: its preview (the image cropped to fill, an audio icon on
// a light teal panel for voices, a play icon on a dark panel for videos) and under it the
// name on at most two lines. The picture is decoded off the UI thread when first shown.
class LibraryTile : public QAbstractButton {
    Q_OBJECT

public:
    explicit LibraryTile(const TemplateItem& item, QWidget* parent = nullptr);
    Q_DISABLE_COPY(LibraryTile)

    const TemplateItem& item() const { return m_item; }
    // Null for voices and videos.
    ThumbnailView* thumbnail() const { return m_thumb; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect previewRect() const;

    TemplateItem m_item;
    ThumbnailView* m_thumb = nullptr;
    ElidedLabel* m_name = nullptr;
};
