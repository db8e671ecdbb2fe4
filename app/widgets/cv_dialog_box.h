#pragma once

#include "widgets/card_frame.h"

class QScrollArea;
class QToolButton;

// The box of `showCvDialog`: header (icon tile, title, close button) and a scrolling body
// that takes only the height it needs.
class CvDialogBox : public CardFrame {
    Q_OBJECT

public:
    CvDialogBox(const QString& title, char32_t icon, QWidget* child, QWidget* parent = nullptr);
    Q_DISABLE_COPY(CvDialogBox)

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();
    // The body asked for another size (content loaded, lines added).
    void contentResized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_header = nullptr;
    QWidget* m_child = nullptr;
    QScrollArea* m_scroll = nullptr;
    QToolButton* m_close = nullptr;
};
