/*
 * Asks the user small questions in dialogs that are awaited as coroutines. Each one fills a
 * DialogCard, wraps it through dialogWith, connects its buttons and only then awaits
 * OverlayDialog::run. The answer comes back as a QVariant: an invalid one means no answer and
 * becomes nullopt, a valid one is converted back to the caller's type.
 */
#include "widgets/library_dialogs.h"

#include "theme/corvanta_theme.h"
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
#include <QPushButton>

namespace {

// Gives these dialogs the same box settings, so that only the width differs; context.host must be
// set.
OverlayDialog* dialogWith(const ScreenContext& context, DialogCard* card, int width)
{
    Q_ASSERT(context.host);
    auto* dialog = new OverlayDialog(context.host);
    dialog->setBox(card, width, 40, 0.9);
    return dialog;
}

}  // namespace

QCoro::Task<std::optional<VoiceGender>> LibraryDialogs::askVoiceGender(const ScreenContext& context,
                                                                       bool withExplanation)
{
    auto* card = new DialogCard(QStringLiteral("选择音色性别"));
    if (withExplanation) {
        auto* line = new ParagraphLabel(QStringLiteral("语音库按男女声分类存放，便于后续选用。"), card);
        CorvantaTheme::setTextRole(line, CorvantaTheme::TextRole::Muted);
        card->content()->addWidget(line);
    }
    OverlayDialog* dialog = dialogWith(context, card, 420);
    QObject::connect(card->addAction(QStringLiteral("取消"), DialogCard::ActionStyle::Text), &QPushButton::clicked,
                     dialog, &OverlayDialog::dismiss);
    // The gender travels through the QVariant as an int and is cast back after the await, so both
    // ends must keep the same conversion.
    QObject::connect(card->addAction(QStringLiteral("男声"), DialogCard::ActionStyle::Tonal), &QPushButton::clicked,
                     dialog, [dialog] { dialog->closeWith(int(VoiceGender::male)); });
    QObject::connect(card->addAction(QStringLiteral("女声"), DialogCard::ActionStyle::Filled), &QPushButton::clicked,
                     dialog, [dialog] { dialog->closeWith(int(VoiceGender::female)); });
    const QVariant value = co_await OverlayDialog::run(dialog);
    // Validity is tested, not the number: an int of 0 is still a valid QVariant and is not
    // mistaken for a cancel.
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return VoiceGender(value.toInt());
}

QCoro::Task<std::optional<QString>> LibraryDialogs::askName(const ScreenContext& context, QString title,
                                                            QString initialName)
{
    auto* card = new DialogCard(title);
    auto* field = new CaptionedField(QStringLiteral("名称"), initialName, card);
    card->content()->addWidget(field);
    OverlayDialog* dialog = dialogWith(context, card, 420);
    QObject::connect(card->addAction(QStringLiteral("取消"), DialogCard::ActionStyle::Text), &QPushButton::clicked,
                     dialog, &OverlayDialog::dismiss);
    // Reads the text at the click, so the last edit counts. With dialog as the context object, the
    // connection ends when the dialog is destroyed.
    auto confirm = [dialog, field] { dialog->closeWith(field->text()); };
    QObject::connect(card->addAction(QStringLiteral("确定"), DialogCard::ActionStyle::Filled), &QPushButton::clicked,
                     dialog, confirm);
    // Selects the prefilled name so that typing replaces it.
    field->field()->selectAll();
    const QVariant value = co_await OverlayDialog::run(dialog);
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    // "  Rain " gives "Rain"; a text of blanks trims to empty and gives initialName, which is
    // returned untrimmed and may itself be empty.
    const QString name = value.toString().trimmed();
    co_return name.isEmpty() ? initialName : name;
}

QCoro::Task<std::optional<QString>> LibraryDialogs::askNewPrompt(const ScreenContext& context, SavePrompt save)
{
    auto* card = new DialogCard(QStringLiteral("新建 Prompt 并选用"));
    auto* name = new CaptionedField(QStringLiteral("名称"), QString(), card);
    auto* content = new CaptionedTextBox(QStringLiteral("Prompt 内容"), 4, 10, card);
    card->content()->addWidget(name);
    card->content()->addWidget(content);
    OverlayDialog* dialog = dialogWith(context, card, 460);
    QObject::connect(card->addAction(QStringLiteral("取消"), DialogCard::ActionStyle::Text), &QPushButton::clicked,
                     dialog, &OverlayDialog::dismiss);
    // Captures nothing on purpose: parameters are copied into the coroutine frame and live until
    // the save ends, while captures would live in the lambda object, which may be gone after a
    // suspension. It also turns the QString result into the QVariant the dialog closes with.
    auto saveTyped = [](SavePrompt save, NewPrompt entered) -> QCoro::Task<QVariant> {
        co_return co_await save(std::move(entered));
    };
    confirmThrough(dialog, card->addAction(QStringLiteral("保存并选用"), DialogCard::ActionStyle::Filled), context,
                   QStringLiteral("保存失败："), [saveTyped, save, name, content] {
                       // Both fields are read on each run, so a further attempt sends the text as
                       // it stands then.
                       return saveTyped(save, NewPrompt{name->text(), content->text()});
                   });
    const QVariant value = co_await OverlayDialog::run(dialog);
    if (!value.isValid()) {
        co_return std::nullopt;
    }
    co_return value.toString();
}
