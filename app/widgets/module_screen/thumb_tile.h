#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

// A reference image tile (110 x 140): the image cropped to fill, its number at the top
// left and, when enabled, a round remove button at the top right. A tap previews it, also
// while disabled.
class ThumbTile : public QWidget {
    Q_OBJECT

public:
    ThumbTile(const QString& path, int index, bool enabled, std::function<void()> onPreview,
              std::function<void()> onRemove, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ThumbTile)

    const QString& path() const { return m_path; }
    QToolButton* removeButton() const { return m_remove; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_path;
    std::function<void()> m_onPreview;
    QToolButton* m_remove = nullptr;
};
