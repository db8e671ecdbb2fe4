#pragma once

#include <QWidget>

// What a location without a route shows.
class NotFoundPage : public QWidget {
    Q_OBJECT

public:
    explicit NotFoundPage(const QString& location, QWidget* parent = nullptr);
    Q_DISABLE_COPY(NotFoundPage)
};
