#pragma once

#include "core/navigation.h"
#include "support/cloud_fixture.h"
#include "widgets/screen_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace testing {

// A window of 1280 x 720 that hosts one screen for a benchmark, with the fake cloud's
// container and a navigation that only records where it was sent.
class BenchHost : public Navigation {
public:
    BenchHost() : m_window(std::make_unique<QWidget>())
    {
        m_window->resize(1280, 720);
        new QVBoxLayout(m_window.get());
        m_window->layout()->setContentsMargins(0, 0, 0, 0);
    }

    void go(const QString& location) override { m_location = location; }
    QString location() const override { return m_location; }

    ScreenContext context() { return ScreenContext{&m_cloud.container(), this, m_window.get(), std::nullopt}; }
    QWidget* window() const { return m_window.get(); }

    // Makes the screen, shows it in the window and gives the milliseconds until a widget of
    // type `Card` inside it was painted; -1 when that took more than `timeoutMs`.
    template <typename Card, typename Make> double showUntilPainted(Make make, int timeoutMs)
    {
        PaintWatch<Card> watch;
        qApp->installEventFilter(&watch);
        watch.timer.start();
        m_window->layout()->addWidget(make());
        m_window->show();
        const bool painted = QTest::qWaitFor([&watch] { return watch.paintedAtNs >= 0; }, timeoutMs);
        qApp->removeEventFilter(&watch);
        return painted ? double(watch.paintedAtNs) / 1e6 : -1;
    }

private:
    template <typename Card> struct PaintWatch : QObject {
        QElapsedTimer timer;
        qint64 paintedAtNs = -1;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (paintedAtNs < 0 && event->type() == QEvent::Paint && qobject_cast<Card*>(watched)) {
                paintedAtNs = timer.nsecsElapsed();
            }
            return false;
        }
    };

    CloudFixture m_cloud;
    std::unique_ptr<QWidget> m_window;
    QString m_location;
};

}  // namespace testing
