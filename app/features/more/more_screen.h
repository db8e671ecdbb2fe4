#pragma once

#include <QWidget>

// The home page "/": the grid of the nine module cards.
class MoreScreen : public QWidget {
    Q_OBJECT

public:
    explicit MoreScreen(QWidget* parent = nullptr);
    Q_DISABLE_COPY(MoreScreen)

private:
    void open(const QString& route);
};
