/*
 * Builds a card with a title, a text or the caller's widget, and a row of buttons, then waits for
 * the overlay that shows it. Both show() overloads end in run(), where a null body means that the
 * text is used. A pressed button closes the overlay with its index, which travels back as a
 * QVariant and becomes the result.
 */
#include "widgets/alert_dialog.h"
#include "theme/corvanta_theme.h"
#include "widgets/card_frame.h"
#include "widgets/overlay_dialog.h"
#include "widgets/paragraph_label.h"
#include "widgets/screen_context.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

QCoro::Task<std::optional<int>> AlertDialog::show(const ScreenContext& context, const QString& title,
                                                  const QString& content, const QList<Action>& actions)
{
    Q_ASSERT(context.host);
    return run(context.host, title, nullptr, content, actions);
}

QCoro::Task<std::optional<int>> AlertDialog::show(const ScreenContext& context, const QString& title, QWidget* body,
                                                  const QList<Action>& actions)
{
    Q_ASSERT(context.host);
    return run(context.host, title, body, QString(), actions);
}

// The strings and the list are taken by value because this is a coroutine: its frame keeps the
// copies across the wait, while the references given to show() may be gone by then.
QCoro::Task<std::optional<int>> AlertDialog::run(QWidget* host, QString title, QWidget* body, QString content,
                                                 QList<Action> actions)
{
    auto* dialog = new OverlayDialog(host);
    auto* box = new CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}});
    const QMargins padding(24, 22, 20, 16);
    box->setPadding(padding);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* titleLabel = new QLabel(title, box);
    titleLabel->setObjectName(QStringLiteral("cvAlertTitle"));
    titleLabel->setFont(CorvantaTheme::font(18, 800, -0.3));
    titleLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    if (body) {
        // From here the box owns the body and deletes it along with itself.
        body->setParent(box);
        column->addWidget(body);
    } else {
        auto* text = new ParagraphLabel(content, box);
        text->setObjectName(QStringLiteral("cvAlertContent"));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        CorvantaTheme::setTextRole(text, CorvantaTheme::TextRole::Muted);
        column->addWidget(text);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch takes the spare width and pushes the buttons to the right, in the order of the
    // list.
    row->addStretch(1);
    for (int i = 0; i < actions.size(); ++i) {
        auto* button = new QPushButton(actions[i].text, box);
        CorvantaTheme::setRole(button, actions[i].style == ActionStyle::Filled ? CorvantaTheme::Role::Filled
                                                                               : CorvantaTheme::Role::Text);
        button->setCursor(Qt::PointingHandCursor);
        // `i` is captured by value, as the loop has moved on when the click comes. With the dialog
        // as context, the connection ends when the dialog is destroyed.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->closeWith(i); });
        row->addWidget(button);
    }
    column->addLayout(row);
    // A form that asks for more room than the plain dialog's widens the box.
    const int width = std::max(440, (body ? body->minimumWidth() : 0) + padding.left() + padding.right());
    // With 24 and 20 of side padding, a body of minimum width 500 gives a box of 544; one of 300
    // gives 344, so 440 holds. minimumWidth() is the minimum set on the body itself: a form that
    // sets none counts as 0, whatever its size hint.
    dialog->setBox(box, width, 40, 0.9);
    const QVariant value = co_await OverlayDialog::run(dialog);
    // Validity is tested rather than the number, since 0 is a real answer: the first action.
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toInt();
}
