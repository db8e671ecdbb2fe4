#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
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

inline void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Waits (running the event loop) until `done` holds or `ms` pass.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

}  // namespace uitest
