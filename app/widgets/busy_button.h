#pragma once

#include <QIcon>
#include <QPushButton>

class Spinner;

// A push button that can show a small progress ring while its action runs: in place of
// its icon (the text stays) or in place of its whole content. Busy buttons are disabled.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    enum class SpinnerPlace { Icon, Content };

    BusyButton(const QString& text, const QIcon& icon, SpinnerPlace place, int spinnerSize, QWidget* parent = nullptr);
    Q_DISABLE_COPY(BusyButton)

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    Spinner* spinner() const { return m_spinner; }
    void setLabel(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSpinner();

    QString m_text;
    QIcon m_icon;
    SpinnerPlace m_place;
    Spinner* m_spinner = nullptr;
    bool m_busy = false;
};
