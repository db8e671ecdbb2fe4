/*
 * Swaps the widget in a box layout: the old one is closed and detached before the new one is
 * built, added and shown.
 */
#include "widgets/page_swap.h"

#include <QBoxLayout>

QWidget* PageSwap::replace(QPointer<QWidget>& current, QBoxLayout* holder, const std::function<QWidget*()>& build)
{
    if (current) {
        QWidget* left = current;
        left->close();
        holder->removeWidget(left);
        left->deleteLater();
        current = nullptr;
    }
    QWidget* page = build();
    current = page;
    holder->addWidget(page);
    page->show();
    return page;
}
