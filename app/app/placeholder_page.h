#pragma once

#include <QString>
#include <QWidget>

#include <optional>

// Stands in for a screen that is not built yet: the page header and a short line.
class PlaceholderPage : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, const QString& subtitle, const std::optional<QString>& draftId,
                    QWidget* parent = nullptr);
    Q_DISABLE_COPY(PlaceholderPage)

    const std::optional<QString>& draftId() const { return m_draftId; }

private:
    std::optional<QString> m_draftId;
};
