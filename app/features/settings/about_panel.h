#pragma once

#include <QWidget>

#include <QCoroTask>

class BusyButton;

// The body of the About dialog: name, version, tagline, the update check and the web link.
class AboutPanel : public QWidget {
    Q_OBJECT

public:
    explicit AboutPanel(QWidget* parent = nullptr);
    Q_DISABLE_COPY(AboutPanel)

    bool isChecking() const { return m_checking; }

private:
    QCoro::Task<> check();
    void refresh();

    bool m_checking = false;
    BusyButton* m_checkButton = nullptr;
};
