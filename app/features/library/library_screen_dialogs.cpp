/*
 * Builds modal dialogs as coroutines: a DialogCard is filled with widgets, placed in an
 * OverlayDialog, and the coroutine sleeps until that dialog closes with a value or is dismissed.
 * askName, previewText and chooseMoveTarget go through ask(), which reports a pressed action as
 * its index. editText runs its own dialog, as its save has to finish before the dialog may close.
 * The order of an action list is part of its meaning, since callers compare the answer with fixed
 * positions.
 */
#include "features/library/library_screen_dialogs.h"

#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/captioned_field.h"
#include "widgets/captioned_text_box.h"
#include "widgets/confirm_through.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_dialog.h"
#include "widgets/paragraph_label.h"
#include "widgets/screen_context.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {

// One button of a dialog. It carries no id: its place in the list handed to ask() is what
// identifies it in the answer.
struct Action {
    QString text;
    DialogCard::ActionStyle style;
};

// Shows `card` with `actions` at its bottom right; the index of the pressed action, none
// when dismissed. Widgets of the card may close it with an index of their own.
QCoro::Task<std::optional<int>> ask(const ScreenContext& context, DialogCard* card, const QList<Action>& actions,
                                    int width)
{
    Q_ASSERT(context.host);
    auto* dialog = new OverlayDialog(context.host);
    for (int i = 0; i < actions.size(); ++i) {
        QPushButton* button = card->addAction(actions[i].text, actions[i].style);
        // The index is captured by value, so each button keeps its own number after the loop has
        // moved on. With the dialog as context object, the connection ends when the dialog is
        // destroyed.
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, i] { dialog->closeWith(i); });
    }
    dialog->setBox(card, width, 40, 0.9);
    const QVariant value = co_await OverlayDialog::run(dialog);
    // An invalid QVariant means dismissed. It must be told apart before toInt(), which would turn
    // it into 0, the index of the first action.
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toInt();
}

// Puts the cancel action at 0 and the confirming one at 1; askName relies on that order when it
// tests for 1.
QList<Action> cancelAnd(const QString& confirm)
{
    return {{QStringLiteral("取消"), DialogCard::ActionStyle::Text}, {confirm, DialogCard::ActionStyle::Filled}};
}

}  // namespace

QCoro::Task<std::optional<QString>> LibraryScreenDialogs::askName(const ScreenContext& context, QString title,
                                                                  QString initial, QString confirm)
{
    auto* card = new DialogCard(title);
    // The field belongs to the card, which may be gone by the time the awaited dialog has closed,
    // so a QPointer tracks it across the wait.
    QPointer<CaptionedField> field = new CaptionedField(QStringLiteral("名称"), initial, card);
    field->field()->selectAll();
    card->content()->addWidget(field);
    const QList<Action> actions = cancelAnd(confirm);
    const std::optional<int> answer = co_await ask(context, card, actions, 400);
    // Covers three cases at once: dismissed (no value), cancelled (0), and confirmed with the
    // field already destroyed, where there is no text left to read.
    if (answer != 1 || !field) {
        co_return std::nullopt;
    }
    co_return field->text();
}

QCoro::Task<bool> LibraryScreenDialogs::editText(const ScreenContext& context, QString title, QString itemLabel,
                                                 TextEntry initial, SaveText save)
{
    Q_ASSERT(context.host);
    auto* card = new DialogCard(title);
    auto* name = new CaptionedField(QStringLiteral("名称"), initial.name, card);
    card->content()->addWidget(name);
    auto* content = new CaptionedTextBox(itemLabel + QStringLiteral("内容"), 5, 12, card);
    content->box()->setPlainText(initial.content);
    card->content()->addWidget(content);
    auto* dialog = new OverlayDialog(context.host);
    QObject::connect(card->addAction(QStringLiteral("取消"), DialogCard::ActionStyle::Text), &QPushButton::clicked,
                     dialog, &OverlayDialog::dismiss);
    // A coroutine lambda without captures: the save function and the entry are parameters, so they
    // live in the coroutine's own frame and outlast the closure while the save is awaited. It
    // returns true to give the dialog a valid value to close with.
    auto saveTyped = [](SaveText save, TextEntry entry) -> QCoro::Task<QVariant> {
        co_await save(std::move(entry));
        co_return true;
    };
    confirmThrough(dialog, card->addAction(QStringLiteral("保存"), DialogCard::ActionStyle::Filled), context,
                   QStringLiteral("保存失败："), [saveTyped, save, name, content] {
                       // The fields are read when this runs, not when the dialog is built, so a
                       // retry after a failed save sends the text as it then stands.
                       return saveTyped(save, TextEntry{name->text(), content->text()});
                   });
    dialog->setBox(card, 480, 40, 0.9);
    // Validity alone is the answer: a finished save closes with true, while a dismissal leaves an
    // invalid value.
    co_return (co_await OverlayDialog::run(dialog)).isValid();
}

QCoro::Task<bool> LibraryScreenDialogs::previewText(const ScreenContext& context, QString title, QString text)
{
    auto* card = new DialogCard(title);
    auto* body = new QPlainTextEdit(text.isEmpty() ? QStringLiteral("（空）") : text, card);
    body->setReadOnly(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    body->setAccessibleName(QStringLiteral("内容"));
    const int line = body->fontMetrics().lineSpacing();
    // Bounds the box between 6 and 16 text lines plus 28 pixels. With a line spacing of 20 that is
    // 148 to 348 pixels; longer text scrolls.
    body->setMinimumHeight(line * 6 + 28);
    body->setMaximumHeight(line * 16 + 28);
    card->content()->addWidget(body);
    const QList<Action> actions{{QStringLiteral("关闭"), DialogCard::ActionStyle::Text},
                                {QStringLiteral("编辑"), DialogCard::ActionStyle::Filled}};
    const std::optional<int> answer = co_await ask(context, card, actions, 480);
    co_return answer == 1;
}

QCoro::Task<std::optional<TemplateKind>> LibraryScreenDialogs::chooseMoveTarget(const ScreenContext& context,
                                                                                TemplateItem item)
{
    const QList<TemplateKind> targets = TemplateKindX::moveTargets(item.kind);
    auto* card = new DialogCard(QStringLiteral("移动分类"));
    auto* line = new ParagraphLabel(QStringLiteral("将「") + item.name + QStringLiteral("」从 ") +
                                        TemplateKindX::label(item.kind) + QStringLiteral(" 移到："),
                                    card);
    CorvantaTheme::setTextRole(line, CorvantaTheme::TextRole::Muted);
    card->content()->addWidget(line);
    // A row closes the dialog with its target's place after the one action ("取消" is 0).
    for (int i = 0; i < targets.size(); ++i) {
        const TemplateKind target = targets[i];
        const char32_t icon = TemplateKindX::isImage(target) ? mi::image : mi::folder;
        auto* row = new QPushButton(MaterialIcons::icon(icon, CorvantaTheme::primary(), 20),
                                    TemplateKindX::label(target), card);
        CorvantaTheme::setRole(row, CorvantaTheme::Role::Text);
        row->setObjectName(QStringLiteral("cvMoveTarget"));
        row->setCursor(Qt::PointingHandCursor);
        // Rows are not actions of the card, so they find their dialog when clicked and close it
        // themselves. The dialog does not exist yet at this point; ask() creates it later.
        QObject::connect(row, &QPushButton::clicked, row, [row, i] {
            if (OverlayDialog* dialog = OverlayDialog::of(row)) {
                dialog->closeWith(i + 1);
            }
        });
        card->content()->addWidget(row);
    }
    const QList<Action> actions{{QStringLiteral("取消"), DialogCard::ActionStyle::Text}};
    const std::optional<int> answer = co_await ask(context, card, actions, 360);
    // Row answers start at 1, so the valid range is 1 to targets.size(). With three targets, the
    // second row closes with 2 and yields targets[1]; 0 is the cancel action and gives none.
    if (!answer || *answer < 1 || *answer > targets.size()) {
        co_return std::nullopt;
    }
    co_return targets[*answer - 1];
}
