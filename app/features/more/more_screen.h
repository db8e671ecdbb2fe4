#pragma once

#include <QWidget>

#include "widgets/screen_context.h"

// The home page "/": the grid of the nine module cards.
class MoreScreen : public QWidget {
    Q_OBJECT

public:
    explicit MoreScreen(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(MoreScreen)

private:
    void open(const QString& route);

    ScreenContext m_context;
};
