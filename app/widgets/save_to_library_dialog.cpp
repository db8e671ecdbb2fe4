/*
 * Builds the card once in the constructor and keeps one selected kind, which the chips change and
 * the title follows through refresh. Both buttons end in the same closing helper: an invalid value
 * dismisses the overlay, a valid one closes it with a two-item list of kind and name. choiceOf
 * unpacks that list, so its order must match the one packed by the save button.
 */
#include "widgets/save_to_library_dialog.h"

#include "widgets/choice_chip.h"
#include "widgets/flow_layout.h"
#include "widgets/captioned_field.h"
#include "widgets/overlay_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SaveToLibraryDialog::SaveToLibraryDialog(QList<TemplateKind> kinds, TemplateKind selected, const QString& name,
                                         QWidget* parent)
    : DialogCard(QString(), parent), m_kinds(std::move(kinds)), m_selected(selected)
{
    if (m_kinds.size() >= 2) {
        auto* heading = new QLabel(QStringLiteral("分类"), this);
        heading->setFont(CorvantaTheme::font(13, 700));
        content()->addWidget(heading);
        auto* chips = new QWidget(this);
        auto* flow = new FlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        for (TemplateKind kind : m_kinds) {
            auto* chip = new ChoiceChip(TemplateKindX::label(kind), kind == m_selected, chips);
            connect(chip, &ChoiceChip::chosen, this, [this, kind] {
                m_selected = kind;
                refresh();
            });
            flow->addWidget(chip);
            m_chips.append(chip);
        }
        content()->addWidget(chips);
    }
    m_name = new CaptionedField(QStringLiteral("名称"), name, this);
    content()->addWidget(m_name);
    auto close = [this](const QVariant& value) {
        if (OverlayDialog* dialog = OverlayDialog::of(this)) {
            value.isValid() ? dialog->closeWith(value) : dialog->dismiss();
        }
    };
    connect(addAction(QStringLiteral("取消"), ActionStyle::Text), &QPushButton::clicked, this,
            [close] { close(QVariant()); });
    // Kind and name are read when the button is clicked, so the latest chip and edit count.
    auto save = [this, close] { close(QVariantList{int(m_selected), m_name->text()}); };
    connect(addAction(QStringLiteral("保存"), ActionStyle::Filled), &QPushButton::clicked, this, save);
    refresh();
}

SaveToLibraryDialog::Choice SaveToLibraryDialog::choiceOf(const QVariant& value)
{
    // Reading past the end of the list yields an invalid variant, so a value that holds no list
    // gives kind 0 and an empty name.
    const QVariantList parts = value.toList();
    return Choice{TemplateKind(parts.value(0).toInt()), parts.value(1).toString()};
}

void SaveToLibraryDialog::refresh()
{
    setTitle(QStringLiteral("存入") + TemplateKindX::label(m_selected));
    // The chips are either absent or parallel to m_kinds, so one index serves both lists.
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setSelected(m_kinds[i] == m_selected);
    }
}
