#pragma once

#include "widgets/screen_context.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class ModuleDraft;
class QLabel;
class QPushButton;
class SelectableTextCard;
class StuckJobActions;
class TryonResultView;

// Model try-on: a model image and a garment or scene image from the template library go to
// the cloud's try-on job; the resulting image is downloaded and shown. The task record is
// written only after a successful job.
class TryonScreen : public QWidget {
    Q_OBJECT

public:
    explicit TryonScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~TryonScreen() override;
    Q_DISABLE_COPY(TryonScreen)

    // State read by tests and screenshots.
    const QString& draftId() const;
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_error; }
    const std::optional<QString>& modelPath() const { return m_modelPath; }
    const std::optional<QString>& garmentPath() const { return m_garmentPath; }

private:
    void refresh();
    void rebuildFields();
    QCoro::Task<> restore();
    QCoro::Task<> run();
    QCoro::Task<> persist();
    QCoro::Task<> cancelStuck();

    ScreenContext m_context;
    ModuleDraft* m_draft = nullptr;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_modelPath;
    std::optional<QString> m_garmentPath;
    std::optional<QString> m_resultUrl;
    std::optional<QString> m_resultLocalPath;
    std::optional<QString> m_raw;

    QWidget* m_fields = nullptr;
    QPushButton* m_start = nullptr;
    StuckJobActions* m_stuck = nullptr;
    TryonResultView* m_resultImage = nullptr;
    QLabel* m_resultUrlLabel = nullptr;
    SelectableTextCard* m_rawCard = nullptr;
};
