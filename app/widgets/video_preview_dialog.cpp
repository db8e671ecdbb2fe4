/*
 * Plays one local video in a modal dialog and, when trimming is on, cuts a chosen range out of it.
 * The constructor builds the widgets and starts open(), which hands a player to m_player only once
 * it has initialised. From then on player ticks and user actions change the members or the player,
 * and refresh() redraws the controls from that state. m_scrubbing and m_trimming keep ticks from
 * interfering with a drag or a cut. A trim lets go of the player first, then closes with the new
 * path or reopens the source. Coroutines may outlive the dialog, so they test a QPointer before
 * touching members after a wait.
 */
#include "widgets/video_preview_dialog.h"

#include "core/clock.h"
#include "core/failures.h"
#include "engine/services/video_player_service.h"
#include "services/local_video_trim.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "utils/ffmpeg_bin.h"
#include "widgets/alert_dialog.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_title_row.h"
#include "widgets/error_line.h"
#include "widgets/local_path_line.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/range_slider.h"
#include "widgets/spinner.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QStackedWidget>
#include <QToolButton>

#include <chrono>
#include <cmath>

namespace {

// The order matters: the constructor appends one chip per entry, and refresh() pairs speeds[i]
// with m_speedChips[i]. Its exact comparison with m_speed works because the chips pass on these
// same values and the starting 1.0 is among them.
constexpr double speeds[] = {0.5, 1.0, 2.0, 4.0};

// The preview's own modal layer: a click outside does not close it, and neither does
// Escape while a trim runs (the close button is disabled then too).
class VideoPreviewOverlay : public OverlayDialog {
public:
    using OverlayDialog::OverlayDialog;
    // Asked on each reject(), so the answer may change while the dialog is open; the default lets
    // it close.
    std::function<bool()> closable = [] { return true; };

    void reject() override
    {
        if (closable()) {
            OverlayDialog::reject();
        }
    }

protected:
    void mousePressEvent(QMouseEvent*) override {}
};

// One decimal for every speed: 0.5 gives "0.5x" and 4 gives "4.0x".
QString speedText(double speed) { return QString::number(speed, 'f', 1) + QStringLiteral("x"); }

}  // namespace

// `context` is a reference, which a coroutine does not keep alive, so it is read only before the
// co_await.
QCoro::Task<std::optional<QString>> VideoPreviewDialog::show(const ScreenContext& context, QString path, QString title,
                                                             bool trimAndReplace)
{
    Q_ASSERT(context.host);
    QWidget* window = context.host;  // the root view fills the window
    auto* dialog = new VideoPreviewOverlay(context.host);
    auto* box = new VideoPreviewDialog(context, std::move(path), std::move(title), trimAndReplace);
    // The overlay may ask after the box is gone; the null guard then allows closing instead of
    // reaching a dead object.
    QPointer<VideoPreviewDialog> guard(box);
    dialog->closable = [guard] { return !guard || !guard->isTrimming(); };
    // The width follows the window between two bounds: a window of 500 gives 640, one of 800 gives
    // 800 and one of 1200 gives 980.
    dialog->setBox(box, std::clamp(window->width(), 640, 980), 16, 0.92);
    const QVariant value = co_await OverlayDialog::run(dialog);
    // An invalid variant means that no path was handed over, which the caller gets as "none".
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toString();
}

VideoPreviewDialog::VideoPreviewDialog(const ScreenContext& context, QString path, QString title, bool trimAndReplace,
                                       QWidget* parent)
    : CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}}, parent),
      m_context(context), m_path(std::move(path)), m_trimAndReplace(trimAndReplace)
{
    setObjectName(QStringLiteral("cvVideoPreview"));
    setPadding(QMargins(18, 14, 18, 14));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_title = new DialogTitleRow(title, this);
    connect(m_title, &DialogTitleRow::closeRequested, this, [this] {
        // Tested here as well as through the disabled button, so that no close request gets
        // through during a cut.
        if (!m_trimming) {
            closeWith(std::nullopt);
        }
    });
    column->addWidget(m_title);
    m_errorLine = new ErrorLine(this);
    column->addWidget(m_errorLine);

    // refresh() picks the pages by index: 0 is the spinner, 1 the video. Adding them in another
    // order would swap them.
    m_area = new QStackedWidget(this);
    m_area->setMinimumHeight(160);
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* waiting = new QWidget(m_area);
    auto* waitingColumn = new QVBoxLayout(waiting);
    waitingColumn->addStretch(1);
    waitingColumn->addWidget(new Spinner(32, 3, CorvantaTheme::primary(), waiting), 0, Qt::AlignHCenter);
    m_trimmingText = new QLabel(QStringLiteral("正在裁剪并覆盖原文件…"), waiting);
    CorvantaTheme::setTextRole(m_trimmingText, CorvantaTheme::TextRole::Muted);
    waitingColumn->addWidget(m_trimmingText, 0, Qt::AlignHCenter);
    waitingColumn->addStretch(1);
    m_area->addWidget(waiting);
    m_videoHolder = new QWidget(m_area);
    m_videoHolder->setAttribute(Qt::WA_StyledBackground);
    m_videoHolder->setObjectName(QStringLiteral("cvVideoHolder"));
    // The holder can be resized by the layout without any call here; the filter is what keeps the
    // picture fitted to it.
    m_videoHolder->installEventFilter(this);
    m_area->addWidget(m_videoHolder);
    column->addWidget(m_area, 1);

    auto* positionRow = new QHBoxLayout;
    positionRow->setSpacing(10);
    m_positionText = new QLabel(this);
    m_positionText->setFont(CorvantaTheme::font(12, 600));
    positionRow->addWidget(m_positionText);
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setAccessibleName(QStringLiteral("播放位置"));
    positionRow->addWidget(m_position, 1);
    m_lengthText = new QLabel(this);
    m_lengthText->setFont(CorvantaTheme::font(12, 600));
    positionRow->addWidget(m_lengthText);
    column->addLayout(positionRow);
    // While m_scrubbing is set, onTick() returns early, so the moving playback position cannot
    // pull the handle away from the pointer.
    connect(m_position, &QSlider::sliderPressed, this, [this] {
        m_scrubbing = true;
        if (m_player) {
            m_player->pause();
        }
    });
    // Drags, clicks on the groove and the arrow keys all change the value: each one seeks
    // (the value set from the player's position is set with the signals blocked).
    connect(m_position, &QSlider::valueChanged, this, [this](int value) {
        // Left set, m_atEnd would make refresh() show the full length instead of the place just
        // chosen.
        m_atEnd = false;
        seekMs(value);
        refresh();
    });
    // Seeks once more to the final value and leaves the clip paused. m_scrubbing falls before
    // refresh(), so that ticks count again from here.
    connect(m_position, &QSlider::sliderReleased, this, [this] {
        m_atEnd = false;
        seekMs(m_position->value());
        if (m_player) {
            m_player->pause();
        }
        m_scrubbing = false;
        refresh();
    });

    if (m_trimAndReplace) {
        m_rangeLabel = new QLabel(this);
        m_rangeLabel->setFont(CorvantaTheme::font(12, 700));
        column->addWidget(m_rangeLabel);
        m_range = new RangeSlider(this);
        m_range->setAccessibleName(QStringLiteral("裁剪"));
        m_range->setLabelText([](qint64 ms) { return formatTime(double(ms)); });
        column->addWidget(m_range);
        connect(m_range, &RangeSlider::dragStarted, this, [this] {
            m_scrubbing = true;
            if (m_player) {
                m_player->pause();
            }
        });
        // During a drag only the stored ends and the labels follow; the seek waits for
        // dragFinished.
        connect(m_range, &RangeSlider::rangeChanged, this, [this](qint64 start, qint64 end) {
            m_rangeStart = start;
            m_rangeEnd = end;
            refresh();
        });
        connect(m_range, &RangeSlider::dragFinished, this, [this](qint64 start, qint64 end) {
            m_rangeStart = start;
            m_rangeEnd = end;
            m_atEnd = false;
            // The picture shows the first frame of the kept range.
            seekMs(double(m_rangeStart));
            if (m_player) {
                m_player->pause();
            }
            m_scrubbing = false;
            refresh();
        });
    }

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    m_play = new QPushButton(this);
    CorvantaTheme::setRole(m_play, CorvantaTheme::Role::Outlined);
    m_play->setCursor(Qt::PointingHandCursor);
    connect(m_play, &QPushButton::clicked, this, &VideoPreviewDialog::togglePlay);
    controls->addWidget(m_play);
    controls->addSpacing(8);
    auto* speedLabel = new QLabel(QStringLiteral("倍速"), this);
    CorvantaTheme::setTextRole(speedLabel, CorvantaTheme::TextRole::Muted);
    controls->addWidget(speedLabel);
    for (double speed : speeds) {
        auto* chip = new ChoiceChip(speedText(speed), speed == m_speed, this);
        connect(chip, &ChoiceChip::chosen, this, [this, speed] { setSpeed(speed); });
        controls->addWidget(chip);
        m_speedChips.append(chip);
    }
    controls->addStretch(1);
    if (m_trimAndReplace) {
        m_trim = new QPushButton(MaterialIcons::icon(mi::content_cut, Qt::white, 18),
                                 QStringLiteral("确认裁剪并覆盖原文件"), this);
        CorvantaTheme::setRole(m_trim, CorvantaTheme::Role::Filled);
        m_trim->setCursor(Qt::PointingHandCursor);
        connect(m_trim, &QPushButton::clicked, this, [this] { startTask(this, m_context, confirmTrim()); });
        controls->addWidget(m_trim);
    }
    column->addLayout(controls);
    column->addWidget(new LocalPathLine(m_context, m_path, std::nullopt, 11, this));

    // These come last because both touch the widgets made above: open() runs straight away up to
    // its first real wait and calls refresh() itself.
    refresh();
    startTask(this, m_context, open());
}

VideoPreviewDialog::~VideoPreviewDialog()
{
    // Released without waiting: nothing shows it any more.
    if (std::unique_ptr<VideoPlayer> player = std::move(m_player)) {
        player->disconnect(this);
        player->pause();
        player->release();
    }
}

int VideoPreviewDialog::heightForWidth(int) const
{
    // The video takes whatever height the dialog allows.
    return QWIDGETSIZE_MAX / 2;
}

// Rounds to whole milliseconds, then cuts: 83456 gives "01:23.4". Minutes wrap at 60, so 3723000
// (1 h 2 min 3 s) gives "02:03.0".
QString VideoPreviewDialog::formatTime(double ms)
{
    const qint64 whole = std::llround(ms);
    const qint64 minutes = (whole / 60000) % 60;
    const qint64 seconds = (whole / 1000) % 60;
    const qint64 tenths = (whole % 1000) / 100;
    return QStringLiteral("%1:%2.%3")
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(tenths);
}

// Checked anew on each refresh(), so an error that the player reports during playback also takes
// the video away and brings the waiting page back.
bool VideoPreviewDialog::canShowPlayer() const
{
    return m_ready && m_player && m_player->isInitialized() && m_player->errorDescription().isEmpty();
}

// Does nothing when the box does not sit in an overlay dialog.
void VideoPreviewDialog::closeWith(const std::optional<QString>& path)
{
    if (OverlayDialog* dialog = OverlayDialog::of(this)) {
        path ? dialog->closeWith(*path) : dialog->dismiss();
    }
}

// Brings the widgets in line with the members and the player. It may be called at any time, with
// or without a player, so a method that changes state ends with it rather than setting widgets
// itself.
void VideoPreviewDialog::refresh()
{
    const bool showPlayer = canShowPlayer();
    const bool controlsOn = showPlayer && !m_trimming;
    m_title->closeButton()->setEnabled(!m_trimming);
    m_errorLine->setError(m_error.isEmpty() ? std::nullopt : std::optional<QString>(m_error));

    if (showPlayer) {
        // The view belongs to one player. A new player can get the address of a freed one, so the
        // open count is part of the name; without it a stale view could be kept.
        const QString identity = QStringLiteral("vp-%1-%2").arg(m_openCount).arg(quintptr(m_player.get()), 0, 16);
        if (!m_view || m_view->objectName() != identity) {
            delete m_view;
            m_view = m_player->createView(m_videoHolder);
            m_view->setObjectName(identity);
            m_view->show();
        }
        placeView();
        m_area->setCurrentIndex(1);
    } else {
        // releasePlayer() clears m_ready and calls this before it releases the player, so the view
        // goes before the player it was made from.
        delete m_view;
        m_view = nullptr;
        m_area->setCurrentIndex(0);
    }
    m_trimmingText->setVisible(!showPlayer && m_trimming);

    // At the end the full length is shown, although freezeAtEnd() has moved the player a little
    // before it. With no length yet, both bounds are 0 and so is the position.
    const qint64 length = m_length;
    const qint64 position =
        std::clamp<qint64>(m_atEnd ? length : (m_player ? m_player->positionMs() : 0), 0, std::max<qint64>(0, length));
    // The slider is left alone only while its own handle is held. A drag on the range slider also
    // sets m_scrubbing, but the position may still be updated then. Without the blocker,
    // setValue() would count as a user's change and seek the player on each tick.
    if (!m_scrubbing || !m_position->isSliderDown()) {
        const QSignalBlocker block(m_position);
        m_position->setRange(0, int(length > 0 ? length : 1));
        m_position->setValue(int(position));
        // A second per arrow key, a tenth of the clip per click on the groove.
        m_position->setSingleStep(1000);
        m_position->setPageStep(int(std::max<qint64>(1000, length / 10)));
    }
    // While the handle is held the text follows the handle, not the player.
    m_positionText->setText(formatTime(double(m_position->isSliderDown() ? m_position->value() : position)));
    m_lengthText->setText(formatTime(double(length)));
    m_position->setEnabled(showPlayer);

    if (m_range) {
        m_rangeLabel->setText(QStringLiteral("裁剪  ") + formatTime(double(m_rangeStart)) + QStringLiteral(" – ") +
                              formatTime(double(m_rangeEnd)));
        m_range->setMaximum(length > 0 ? length : 1);
        m_range->setValues(std::clamp<qint64>(m_rangeStart, 0, std::max<qint64>(0, length)),
                           std::clamp<qint64>(m_rangeEnd, 0, std::max<qint64>(0, length)));
        m_range->setEnabled(controlsOn);
    }

    const bool playing = m_player && m_player->isPlaying();
    m_play->setText(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_play->setIcon(MaterialIcons::icon(playing ? mi::pause : mi::play_arrow,
                                        controlsOn ? CorvantaTheme::onPrimaryContainer() : CorvantaTheme::muted(), 18));
    m_play->setEnabled(controlsOn);
    for (int i = 0; i < m_speedChips.size(); ++i) {
        m_speedChips[i]->setSelected(speeds[i] == m_speed);
        m_speedChips[i]->setEnabled(controlsOn);
    }
    if (m_trim) {
        m_trim->setEnabled(controlsOn);
    }
}

// Runs in a fixed order: drop the old player, create and initialise the new one in a local, then
// publish it with its length and range. Until that last step the other methods see no player. Any
// failure ends as text in m_error, with the waiting page showing.
QCoro::Task<> VideoPreviewDialog::open(bool keepError)
{
    QPointer<VideoPreviewDialog> self(this);
    m_ready = false;
    if (!keepError) {
        m_error.clear();
    }
    refresh();
    co_await releasePlayer();
    if (!self) {
        co_return;
    }
    std::optional<QString> failure;
    try {
        if (!QFileInfo(m_path).isFile()) {
            throw StateError(QStringLiteral("文件不存在：") + m_path);
        }
        VideoPlayerService* service = VideoPlayerService::instance();
        if (!service) {
            throw StateError(QStringLiteral("视频播放不可用"));
        }
        std::unique_ptr<VideoPlayer> player = service->createPlayer(m_path);
        if (!player) {
            throw StateError(QStringLiteral("视频播放不可用"));
        }
        const bool initialized = co_await player->initialize();
        // The dialog went away during the wait: the player is still owned here, so it is released
        // without touching any member.
        if (!self) {
            player->release();
            co_return;
        }
        // Success needs both a true result and an empty error text. The text is copied before
        // release(), and a general message stands in when there is none.
        if (!initialized || !player->errorDescription().isEmpty()) {
            const QString reason = player->errorDescription();
            player->release();
            throw StateError(reason.isEmpty() ? QStringLiteral("无法播放该视频") : reason);
        }
        // The end handling expects the clip to stop there; a looping clip would jump back to the
        // start instead.
        player->setLooping(false);
        player->setPlaybackSpeed(m_speed);
        connect(player.get(), &VideoPlayer::stateChanged, this, &VideoPreviewDialog::onTick);
        // Must change before the refresh() below, which builds the view's name from it.
        ++m_openCount;
        m_player = std::move(player);
        m_atEnd = false;
        // A duration of 0 becomes 1, so the length is never empty here. The range then spans 1 ms,
        // which confirmTrim() turns down as too short.
        m_length = std::max<qint64>(1, m_player->durationMs());
        m_aspect = m_player->aspectRatio();
        m_rangeStart = 0;
        m_rangeEnd = m_length;
        m_ready = true;
        // Makes the view before playback starts, so the first pictures have somewhere to go.
        refresh();
        m_player->play();
        m_player->setLooping(false);
    } catch (const std::exception& error) {
        failure = failureMessage(error);
    }
    if (failure && self) {
        m_error = *failure;
        refresh();
    }
}

// Empties m_player at once, so refresh(), ticks and the destructor no longer see the player, while
// the local keeps it alive through the waits even if the dialog is destroyed. Without a player it
// only resets the view.
QCoro::Task<> VideoPreviewDialog::releasePlayer()
{
    QPointer<VideoPreviewDialog> self(this);
    std::unique_ptr<VideoPlayer> player = std::move(m_player);
    m_ready = false;
    refresh();
    if (!player) {
        co_return;
    }
    // Let the redrawn view (without the player's picture) reach the screen first.
    co_await Clock::instance().delay(0);
    co_await Clock::instance().delay(0);
    // Only a living dialog needs disconnecting; Qt drops the connections of a destroyed one by
    // itself.
    if (self) {
        player->disconnect(this);
    }
    player->pause();
    player->release();
}

// Counts the last 120 ms as the end: a clip of 10000 ms is at its end from 9880 on. The window
// must stay wider than the 40 ms that freezeAtEnd() steps back, or the next tick would clear
// m_atEnd again.
bool VideoPreviewDialog::isPlayerAtEnd() const
{
    if (!m_player) {
        return false;
    }
    const qint64 duration = m_player->durationMs();
    return m_player->isCompleted() || (duration > 0 && m_player->positionMs() >= duration - 120);
}

void VideoPreviewDialog::onTick()
{
    if (m_aspect <= 0 && m_player && !m_aspectAsked) {
        // The player may tell from inside its frame delivery, where asking it again blocks:
        // ask after this turn.
        m_aspectAsked = true;
        QTimer::singleShot(0, this, &VideoPreviewDialog::learnAspect);
    }
    // Ticks during a drag or a cut are dropped; the code that ends either one calls refresh()
    // itself.
    if (m_scrubbing || m_trimming || !m_player) {
        return;
    }
    if (isPlayerAtEnd()) {
        // Only the first tick at the end starts the freeze. Moving back out of the end window
        // clears the flag, so the next arrival freezes again.
        if (!m_atEnd) {
            m_atEnd = true;
            startTask(this, m_context, freezeAtEnd());
        }
    } else if (m_atEnd) {
        m_atEnd = false;
    }
    refresh();
}

// Pauses and steps back from the very end, so 10000 ms leaves the player at 9960. Clips of 80 ms
// or less are only paused. m_freezing stops a second entry, should pause() or seekTo() report a
// state change at once.
QCoro::Task<> VideoPreviewDialog::freezeAtEnd()
{
    if (m_freezing || !m_player) {
        co_return;
    }
    m_freezing = true;
    VideoPlayer* player = m_player.get();
    player->pause();
    const qint64 duration = player->durationMs();
    if (duration > 80) {
        player->seekTo(duration - 40);
        player->pause();
    }
    m_freezing = false;
    refresh();
}

void VideoPreviewDialog::togglePlay()
{
    if (!m_player || !m_ready) {
        return;
    }
    if (m_player->isPlaying()) {
        m_player->pause();
    } else {
        qint64 from = m_player->positionMs();
        // Play at the end starts over from 0; elsewhere it goes on from the current position.
        if (m_atEnd || isPlayerAtEnd()) {
            m_atEnd = false;
            from = 0;
        }
        m_player->seekTo(from);
        m_player->play();
    }
    refresh();
}

void VideoPreviewDialog::setSpeed(double speed)
{
    // Kept even without a player: open() gives the stored speed to the next one.
    m_speed = speed;
    if (m_player) {
        m_player->setPlaybackSpeed(speed);
    }
    refresh();
}

// Only watches the resize and passes the event on, so the holder still handles it as usual.
bool VideoPreviewDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_videoHolder && event->type() == QEvent::Resize) {
        placeView();
    }
    return CardFrame::eventFilter(watched, event);
}

// Clearing the flag first lets a later tick ask again if the ratio is still unknown.
void VideoPreviewDialog::learnAspect()
{
    m_aspectAsked = false;
    if (m_player) {
        m_aspect = m_player->aspectRatio();
        placeView();
    }
}

// Fits the width first and falls back to the height when that is too tall. In an area of 800x600,
// a ratio of 16:9 gives 800x450 with 75 above and below; a ratio of 0.5625 would need a height of
// 1422, so it becomes 338x600, 231 from the left. An unknown ratio is treated as 0.5625.
void VideoPreviewDialog::placeView()
{
    if (!m_view) {
        return;
    }
    const double aspect = m_aspect > 0 ? m_aspect : 0.5625;
    const QSize area = m_videoHolder->size();
    QSize fitted(area.width(), int(std::lround(area.width() / aspect)));
    if (fitted.height() > area.height()) {
        fitted = QSize(int(std::lround(area.height() * aspect)), area.height());
    }
    m_view->setGeometry(
        QRect(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted));
}

// Keeps the target within 0 and m_length; without a player it does nothing.
void VideoPreviewDialog::seekMs(double ms)
{
    if (!m_player) {
        return;
    }
    m_player->seekTo(std::llround(std::clamp(ms, 0.0, double(m_length))));
}

// Checks the range, asks, frees the file, cuts, then either closes with the new path or reopens
// the source. Each check that fails returns before m_trimming is set, so the dialog stays usable
// and playback is untouched.
QCoro::Task<> VideoPreviewDialog::confirmTrim()
{
    if (!m_trimAndReplace) {
        co_return;
    }
    QPointer<VideoPreviewDialog> self(this);
    // A copy in the coroutine's frame, which stays valid during the waits even if the dialog is
    // destroyed.
    const ScreenContext context = m_context;
    if (!FfmpegBin::isBundled()) {
        m_error = QStringLiteral("未找到自带 ffmpeg，无法裁剪");
        refresh();
        co_return;
    }
    // A range from 1000 to 1150 is refused, one from 1000 to 1200 is accepted.
    if (m_rangeEnd - m_rangeStart < 200) {
        m_error = QStringLiteral("裁剪区间太短（至少 0.2 秒）");
        refresh();
        co_return;
    }
    // Ends within 50 ms of the clip's own count as unmoved: 30 to 9960 of 10000 leaves out 30 and
    // 40 ms, so nothing is cut.
    if (m_rangeStart <= 50 && m_length - m_rangeEnd <= 50) {
        showNotice(context, QStringLiteral("未改动区间，无需裁剪"), 4000);
        co_return;
    }
    const QString text = QStringLiteral("将保留 ") + formatTime(double(m_rangeStart)) + QStringLiteral(" – ") +
                         formatTime(double(m_rangeEnd)) +
                         QStringLiteral("，并保存裁剪结果（原文件会被替换或清理）：\n") + m_path;
    const QList<AlertDialog::Action> actions{{QStringLiteral("取消"), AlertDialog::ActionStyle::Text},
                                             {QStringLiteral("确认裁剪"), AlertDialog::ActionStyle::Filled}};
    const std::optional<int> answer = co_await AlertDialog::show(context, QStringLiteral("确认裁剪"), text, actions);
    // The answer is an index into `actions`, so 1 is the confirm button and the order of that list
    // matters. An empty answer also differs from 1 and cancels.
    if (answer != 1 || !self) {
        co_return;
    }
    const qint64 start = std::llround(double(m_rangeStart));
    const qint64 end = std::llround(double(m_rangeEnd));
    // Set before refresh() and the first wait: from here the close button, Escape, the controls
    // and the ticks are all held off.
    m_trimming = true;
    m_error.clear();
    refresh();
    if (m_player) {
        m_player->pause();
    }
    // The player must let go of the file before the cut replaces it.
    co_await releasePlayer();
    if (!self) {
        co_return;
    }
    co_await Clock::instance().delay(700);
    if (!self) {
        co_return;
    }
    // Copied out of the member because the rename below may run after the dialog is gone.
    const QString source = m_path;
    // Carried out of the handler because C++ does not allow co_await inside a catch block, and the
    // recovery below has to wait for open().
    std::optional<QString> failure;
    QString result;
    try {
        LocalVideoTrim trim;
        result = co_await trim.trimToNewFile(source, std::chrono::milliseconds(start), std::chrono::milliseconds(end));
    } catch (const std::exception& error) {
        failure = failureMessage(error);
    }
    if (!self || !self->isVisible()) {
        // Dismissed meanwhile (its page was replaced): nobody takes the new path, and the source
        // is gone, so the cut file takes the source's name, which the caller still holds.
        if (!failure) {
            QFile::rename(result, source);
        }
        co_return;
    }
    if (!failure) {
        closeWith(result);
        co_return;
    }
    // Cleared before open(), whose refresh() would otherwise keep the controls disabled. Reopening
    // also sets the range back to the whole clip.
    m_trimming = false;
    m_error = QStringLiteral("裁剪失败：") + *failure;
    showNotice(context, m_error, 6000);
    refresh();
    // The source is still there (a failed trim keeps it); the error line stays up.
    co_await open(true);
}
