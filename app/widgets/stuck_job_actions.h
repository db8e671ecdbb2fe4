#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class BusyButton;
class ErrorLine;
class QPushButton;

// The error block of a module page: the message in red and, when the failure looks like a
// stuck server job, a button that offers to cancel such jobs.
class StuckJobActions : public QWidget {
    Q_OBJECT

public:
    StuckJobActions(const QString& message, std::function<void()> onCancelStuck, bool cancelling,
                    QWidget* parent = nullptr);
    Q_DISABLE_COPY(StuckJobActions)

    // The page rebuilds the block with its current message and cancelling flag.
    void set(const QString& message, bool cancelling);

    QString message() const { return m_message; }
    bool cancelling() const { return m_cancelling; }
    // The cancel button; hidden when the message does not look stuck.
    QPushButton* cancelButton() const;

private:
    void refresh();

    QString m_message;
    std::function<void()> m_onCancelStuck;
    bool m_cancelling = false;
    ErrorLine* m_label = nullptr;
    QPushButton* m_button = nullptr;
};
