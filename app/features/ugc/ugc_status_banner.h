#pragma once

#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QLabel;
class Spinner;

// The studio's status banner: the status in bold accent colour on an accent tint, a spinner
// while AI work runs (and the whole banner pulsing between 0.55 and 1.0 opacity, 900 ms
// each way), a check mark otherwise. Hidden without a status. The banner paints its tint
// and hands the pulse's alpha to its text and spinner: an opacity effect would render the
// whole banner off screen on every frame.
class UgcStatusBanner : public QWidget {
    Q_OBJECT

public:
    explicit UgcStatusBanner(QWidget* parent = nullptr);
    Q_DISABLE_COPY(UgcStatusBanner)

    void set(const std::optional<QString>& status, bool busy);
    QString text() const;
    bool isBusy() const { return m_busy; }
    bool isPulsing() const;
    // The banner's opacity in the pulse: 1.0 when it does not pulse.
    double opacity() const { return m_opacity; }
    // The pulse itself: tests pause it and set its time.
    QVariantAnimation& pulse() { return m_pulse; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The opacity at `t` of the pulse (0 .. 1: up, then down again).
    void setPulseOpacity(double t);
    void setOpacity(double opacity);

    QLabel* m_text = nullptr;
    QLabel* m_check = nullptr;
    Spinner* m_spinner = nullptr;
    QVariantAnimation m_pulse;
    double m_opacity = 1.0;
    bool m_busy = false;
};
