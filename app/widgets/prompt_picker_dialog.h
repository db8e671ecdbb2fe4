#pragma once

#include "models/template_library.h"
#include "widgets/card_frame.h"
#include "widgets/screen_context.h"

#include <QHash>
#include <QList>

#include <QCoroTask>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

// The body of the prompt picker (`showLibraryPromptPicker`): the stored prompts with
// their texts, and "新建并选用". Closes its dialog with the picked text.
class PromptPickerDialog : public CardFrame {
    Q_OBJECT

public:
    explicit PromptPickerDialog(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(PromptPickerDialog)

    bool isLoading() const { return m_loading; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QCoro::Task<> reload();
    QCoro::Task<> createAndUse();
    void choose(const QString& text);
    void refresh();

    ScreenContext m_context;
    bool m_loading = true;
    QList<TemplateItem> m_items;
    QHash<QString, QString> m_texts;

    QStackedWidget* m_body = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};
