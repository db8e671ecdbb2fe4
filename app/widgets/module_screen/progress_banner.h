#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class Spinner;

// The banner under a module screen's start button, shown while busy or while a status is
// set. Bar form: a bar over the status text; its value is the progress while busy
// (moving when unknown), and when idle full at exactly 1, moving otherwise. Row form: a
// spinner (busy) or check icon, the status (or "处理中…" / "完成") and the percentage
// while busy with a known progress; a bar under the row only while busy.
class ProgressBanner : public QWidget {
    Q_OBJECT

public:
    enum class Form { Bar, Row };

    explicit ProgressBanner(Form form, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ProgressBanner)

    void set(bool busy, const std::optional<QString>& status, const std::optional<double>& progress);

    // What it shows (tests).
    QString statusText() const;
    QString percentText() const;
    QProgressBar* bar() const { return m_bar; }
    bool barMoving() const;

private:
    Form m_form;
    QLabel* m_status = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_check = nullptr;
    Spinner* m_spinner = nullptr;
    QProgressBar* m_bar = nullptr;
};
