/*
 * Mimics a player as plain state that the test drives: no clock runs, so the position moves only
 * through seekTo(), advanceTo() and finish(). play() does nothing until initialize() has
 * succeeded, and release() brings that condition back until the next initialize().
 */
#include "fake_video_player.h"

#include <QPalette>
#include <QWidget>

namespace testing {

FakeVideoPlayer::FakeVideoPlayer(QString localPath) : m_path(std::move(localPath)) {}

QCoro::Task<bool> FakeVideoPlayer::initialize()
{
    if (!initError.isEmpty()) {
        // A failed open emits no stateChanged; the caller learns of it from the result and
        // errorDescription().
        m_error = initError;
        co_return false;
    }
    m_initialized = true;
    m_released = false;
    changed();
    co_return true;
}

void FakeVideoPlayer::play()
{
    if (!m_initialized) {
        return;
    }
    m_completed = false;
    m_playing = true;
    changed();
}

void FakeVideoPlayer::pause()
{
    m_playing = false;
    changed();
}

void FakeVideoPlayer::seekTo(qint64 positionMs)
{
    // Logs the raw request before clamping: with duration 3000, seekTo(5000) records 5000 but
    // lands on 3000.
    seeks.append(positionMs);
    m_completed = false;
    m_position = qBound<qint64>(0, positionMs, duration);
    changed();
}

void FakeVideoPlayer::setPlaybackSpeed(double value) { speed = value; }
void FakeVideoPlayer::setLooping(bool value) { looping = value; }

void FakeVideoPlayer::release()
{
    m_released = true;
    // The counter is shared and optional; repeated calls count again.
    if (m_releases) {
        ++*m_releases;
    }
    m_initialized = false;
    m_playing = false;
}

QWidget* FakeVideoPlayer::createView(QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("fake-video-view"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, Qt::black);
    view->setPalette(palette);
    return view;
}

void FakeVideoPlayer::advanceTo(qint64 positionMs)
{
    m_position = qBound<qint64>(0, positionMs, duration);
    changed();
}

void FakeVideoPlayer::finish()
{
    m_position = duration;
    m_playing = false;
    m_completed = true;
    changed();
}

}  // namespace testing
