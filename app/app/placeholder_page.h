#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "widgets/screen_context.h"

// Stands in for a screen that is not built yet: the page header and a short line.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const ScreenContext& context, const QString& title, const QString& subtitle,
                    QWidget* parent = nullptr);
    Q_DISABLE_COPY(PlaceholderPage)

    const std::optional<QString>& draftId() const { return m_draftId; }

private:
    std::optional<QString> m_draftId;
};
