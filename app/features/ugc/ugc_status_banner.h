#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class Spinner;

// The studio's status banner: the status in bold accent colour on an accent tint, a spinner
// while AI work runs (and the whole banner pulsing between 0.55 and 1.0 opacity, 900 ms
// each way), a check mark otherwise. Hidden without a status.
class UgcStatusBanner : public QWidget {
    Q_OBJECT

public:
    explicit UgcStatusBanner(QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcStatusBanner)

    void set(const std::optional<QString>& status, bool busy);
    QString text() const;
    bool isBusy() const { return m_busy; }
    bool isPulsing() const;

private:
    QLabel* m_text = nullptr;
    QLabel* m_check = nullptr;
    Spinner* m_spinner = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QVariantAnimation m_pulse;
    bool m_busy = false;
};
