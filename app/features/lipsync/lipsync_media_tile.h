#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;
class QToolButton;

// One input of the lip-sync screen: a label over a 220 x 120 card that picks a file when
// tapped. Empty: an icon over the hint. Filled (the file exists): dark with a play icon
// for a video, light with a note for a voice, a "×" badge that clears it (hidden while
// busy), for a video a "预览" badge, and the file's base name under the card.
class LipsyncMediaTile : public QWidget {
    Q_OBJECT

public:
    LipsyncMediaTile(const QString& label, const QString& hint, bool isAudio, std::function<void()> onTap,
                     std::function<void()> onClear, std::function<void()> onPreview = {}, QWidget* parent = nullptr);
    Q_DISABLE_COPY(LipsyncMediaTile)

    void set(const std::optional<QString>& path, bool busy);

    bool isFilled() const { return m_filled; }
    QWidget* card() const { return m_card; }
    QToolButton* clearBadge() const { return m_clear; }
    QToolButton* previewBadge() const { return m_preview; }
    QString shownName() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_hint;
    bool m_isAudio;
    bool m_filled = false;
    bool m_busy = false;
    std::function<void()> m_onTap;
    QWidget* m_card = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_hintLabel = nullptr;
    QToolButton* m_clear = nullptr;
    QToolButton* m_preview = nullptr;
    ElidedLabel* m_name = nullptr;
};
