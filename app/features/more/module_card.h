#pragma once

#include "widgets/card_frame.h"

// One card of the module grid: icon tile, title, forward arrow and a two-line subtitle.
class ModuleCard : public CardFrame {
    Q_OBJECT

public:
    struct Item {
        char32_t icon;
        QString title;
        QString subtitle;
        QString route;
    };

    explicit ModuleCard(const Item& item, QWidget* parent = nullptr);
    Q_DISABLE_COPY(ModuleCard)

    const Item& item() const { return m_item; }

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Item m_item;
};
