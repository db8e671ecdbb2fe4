#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;
struct ScreenContext;

// A small yes/no style dialog: title, text and a row of actions at the bottom right.
class AlertDialog {
public:
    enum class ActionStyle { Text, Filled };
    struct Action {
        QString text;
        ActionStyle style = ActionStyle::Text;
    };

    // Completes with the index of the pressed action, or none when the dialog was
    // dismissed (a click outside or Escape). It covers the app's root view of `context`.
    static QCoro::Task<std::optional<int>> show(const ScreenContext& context, const QString& title,
                                                const QString& content, const QList<Action>& actions);
    // The same dialog with `body` (taken over) in place of the text: a form of the caller's.
    // A body with a minimum width wider than the plain dialog's text gets a box to fit it.
    static QCoro::Task<std::optional<int>> show(const ScreenContext& context, const QString& title, QWidget* body,
                                                const QList<Action>& actions);

private:
    static QCoro::Task<std::optional<int>> run(QWidget* host, QString title, QWidget* body, QString content,
                                               QList<Action> actions);
};
