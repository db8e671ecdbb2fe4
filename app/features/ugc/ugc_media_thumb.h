#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PreferLocalImage;
class QLabel;

// A labelled picture of the storyboard, 100 x 160: a first frame, or the poster of a video
// (the frame darkened with a white play icon, a dark box without a frame). A tap on the
// picture runs its action.
class UgcMediaThumb : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Image, Video };
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 160;

    UgcMediaThumb(const QString& label, Kind kind, std::function<void()> onTap, QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcMediaThumb)

    void setPicture(const std::optional<QString>& localPath, const std::optional<QString>& networkUrl);
    QString label() const;
    PreferLocalImage* picture() const { return m_picture; }
    // Taps the picture as the user does.
    void tap();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Kind m_kind;
    std::function<void()> m_onTap;
    QLabel* m_label = nullptr;
    QWidget* m_frame = nullptr;
    PreferLocalImage* m_picture = nullptr;
    QWidget* m_veil = nullptr;
};
