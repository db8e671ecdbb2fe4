#pragma once

#include "widgets/screen_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class ModuleDraft;
class PromptField;
class QPushButton;
class SelectableTextCard;
class StuckJobActions;

// Image recognition: one product or scene image with a prompt goes to the cloud's
// recognition, whose answer is final; the text it returns is shown and kept as the task's
// summary. The task record is written only after a successful call.
class RecognizeScreen : public QWidget {
    Q_OBJECT

public:
    explicit RecognizeScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~RecognizeScreen() override;
    Q_DISABLE_COPY(RecognizeScreen)

    static const char* const kDefaultPrompt;

    // State read by tests and screenshots.
    const QString& draftId() const;
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_error; }
    const std::optional<QString>& imagePath() const { return m_imagePath; }

private:
    void refresh();
    void rebuildField();
    QCoro::Task<> restore();
    QCoro::Task<> run();
    QCoro::Task<> persist();
    QCoro::Task<> cancelStuck();
    QCoro::Task<> pickPrompt();

    ScreenContext m_context;
    ModuleDraft* m_draft = nullptr;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_imagePath;
    std::optional<QString> m_resultText;

    QWidget* m_fieldSlot = nullptr;
    PromptField* m_prompt = nullptr;
    QPushButton* m_start = nullptr;
    StuckJobActions* m_stuck = nullptr;
    SelectableTextCard* m_resultCard = nullptr;
};
