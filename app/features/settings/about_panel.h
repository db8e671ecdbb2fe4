#pragma once

#include <QWidget>

#include "widgets/screen_context.h"

#include <QCoroTask>

class BusyAction;
class BusyButton;

// The body of the About dialog: name, version, tagline, the update check and the web link.
class AboutPanel : public QWidget {
    Q_OBJECT

public:
    explicit AboutPanel(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(AboutPanel)

    bool isChecking() const;

private:
    ScreenContext m_context;
    BusyButton* m_checkButton = nullptr;
    BusyAction* m_check = nullptr;
};
