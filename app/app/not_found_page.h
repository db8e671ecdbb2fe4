#pragma once

#include <QWidget>

#include "widgets/screen_context.h"

// What a location without a route shows.
class NotFoundPage : public QWidget {
    Q_OBJECT

public:
    NotFoundPage(const ScreenContext& context, const QString& location, QWidget* parent = nullptr);
    Q_DISABLE_COPY(NotFoundPage)
};
