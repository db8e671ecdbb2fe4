#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>

namespace uitest {

// The visible button whose text (or accessible name / tooltip) is `text`.
inline QAbstractButton* button(const QWidget* root, const QString& text)
{
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(root->window())) {
            continue;
        }
        if (b->text() == text || b->accessibleName() == text || b->toolTip() == text) {
            return b;
        }
    }
    return nullptr;
}

// The visible label whose text is `text` (or contains it when `contains`).
inline QLabel* label(const QWidget* root, const QString& text, bool contains = false)
{
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(root->window())) {
            continue;
        }
        if (contains ? l->text().contains(text) : l->text() == text) {
            return l;
        }
    }
    return nullptr;
}

inline bool hasText(const QWidget* root, const QString& text, bool contains = false)
{
    return label(root, text, contains) != nullptr;
}

// Types `text` into `widget` key by key; also characters that have no key of their own
// (Chinese), which QTest::keyClicks cannot send.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Clicks the middle of `widget` once it has its size: a widget shown in this turn gets its
// geometry from a layout pass still queued, and a click on an empty rectangle misses.
inline void click(QWidget* widget)
{
    QPointer<QWidget> target(widget);
    // Still empty after the wait: the click misses, and the test's next check says so.
    static_cast<void>(QTest::qWaitFor([&] { return !target || !target->rect().isEmpty(); }));
    if (target) {
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    }
}

// The colour a widget's text is drawn in: of a grab, the pixel farthest from the most common
// one (the background); a glyph's stem covers whole pixels, its edges are blends.
inline QColor inkOf(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(background)) {
            background = it.key();
        }
    }
    const auto distance = [background](QRgb c) {
        return qAbs(qRed(c) - qRed(background)) + qAbs(qGreen(c) - qGreen(background)) +
               qAbs(qBlue(c) - qBlue(background));
    };
    QRgb ink = background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (distance(it.key()) > distance(ink)) {
            ink = it.key();
        }
    }
    return QColor(ink);
}

// Waits (running the event loop) until `done` holds or `ms` pass.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }

}  // namespace uitest
