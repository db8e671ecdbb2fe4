#pragma once

#include "widgets/card_frame.h"
#include "widgets/screen_context.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class ChoiceChip;
class DialogTitleRow;
class ErrorLine;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class RangeSlider;
class VideoPlayer;

// The modal player of a local video: play and pause, four speeds, a position slider and
// the file's path. With `trimAndReplace` also a range slider and "确认裁剪并覆盖原文件",
// which cuts the range into a new file beside the source (the source is removed).
// Playback goes through the engine's video player service.
class VideoPreviewDialog : public CardFrame {
    Q_OBJECT

public:
    // Completes when the dialog closes: with the new file's path after a successful trim,
    // none when closed with its close button (always none with trimming off). A click
    // outside does not close it.
    static QCoro::Task<std::optional<QString>> show(const ScreenContext& context, QString path, QString title,
                                                    bool trimAndReplace = false);

    VideoPreviewDialog(const ScreenContext& context, QString path, QString title, bool trimAndReplace,
                       QWidget* parent = nullptr);
    ~VideoPreviewDialog() override;
    Q_DISABLE_COPY(VideoPreviewDialog)

    // What the view shows, for the screens' tests.
    VideoPlayer* player() const { return m_player.get(); }
    bool isReady() const { return m_ready; }
    bool isTrimming() const { return m_trimming; }
    bool isAtEnd() const { return m_atEnd; }
    double speed() const { return m_speed; }
    qint64 rangeStart() const { return m_rangeStart; }
    qint64 rangeEnd() const { return m_rangeEnd; }
    qint64 lengthMs() const { return m_length; }
    QString errorText() const { return m_error; }
    QSlider* positionSlider() const { return m_position; }
    RangeSlider* rangeSlider() const { return m_range; }
    QWidget* videoView() const { return m_view; }

    // "mm:ss.t" of a time in milliseconds (hours dropped, tenths cut).
    static QString formatTime(double ms);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Centres the video in its black area at the clip's aspect ratio.
    void placeView();
    // Reads the aspect ratio once the player may know it (after its first picture).
    void learnAspect();
    // Opens `m_path` anew; `keepError` leaves the error line of a failed trim up.
    QCoro::Task<> open(bool keepError = false);
    QCoro::Task<> releasePlayer();
    void onTick();
    bool isPlayerAtEnd() const;
    QCoro::Task<> freezeAtEnd();
    void togglePlay();
    void setSpeed(double speed);
    void seekMs(double ms);
    QCoro::Task<> confirmTrim();
    bool canShowPlayer() const;
    void refresh();
    void closeWith(const std::optional<QString>& path);

    ScreenContext m_context;
    QString m_path;
    bool m_trimAndReplace;
    std::unique_ptr<VideoPlayer> m_player;
    bool m_ready = false;
    QString m_error;
    double m_speed = 1.0;
    bool m_trimming = false;
    bool m_scrubbing = false;
    int m_openCount = 0;
    bool m_atEnd = false;
    bool m_freezing = false;
    qint64 m_rangeStart = 0;
    qint64 m_rangeEnd = 0;
    qint64 m_length = 0;
    double m_aspect = 0;  // 0 while the player does not know it
    bool m_aspectAsked = false;

    DialogTitleRow* m_title = nullptr;
    ErrorLine* m_errorLine = nullptr;
    QStackedWidget* m_area = nullptr;
    QWidget* m_videoHolder = nullptr;
    QWidget* m_view = nullptr;
    QLabel* m_trimmingText = nullptr;
    QLabel* m_positionText = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_lengthText = nullptr;
    QLabel* m_rangeLabel = nullptr;
    RangeSlider* m_range = nullptr;
    QPushButton* m_play = nullptr;
    QList<ChoiceChip*> m_speedChips;
    QPushButton* m_trim = nullptr;
};
