#pragma once

#include "models/template_library.h"
#include "widgets/dialog_card.h"

#include <QList>
#include <QVariant>

class ChoiceChip;
class CaptionedField;

// The box of the save-to-library dialog: "存入" + the selected kind's label, the kind chips
// ("分类") when there is a choice, the name field, "取消" and "保存". Closes its dialog with
// the choice (read it with `choiceOf`).
class SaveToLibraryDialog : public DialogCard {
    Q_OBJECT

public:
    SaveToLibraryDialog(QList<TemplateKind> kinds, TemplateKind selected, const QString& name,
                        QWidget* parent = nullptr);
    Q_DISABLE_COPY(SaveToLibraryDialog)

    struct Choice {
        TemplateKind kind = TemplateKind::assetImage;
        QString name;  // as typed
    };
    static Choice choiceOf(const QVariant& value);

    TemplateKind selectedKind() const { return m_selected; }

private:
    void refresh();

    QList<TemplateKind> m_kinds;
    TemplateKind m_selected;
    QList<ChoiceChip*> m_chips;
    CaptionedField* m_name = nullptr;
};
