#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include "widgets/screen_context.h"

#include <functional>
#include <optional>

class QBoxLayout;
class QScrollArea;
class QToolButton;
class RailTile;

// The workbench: the current page on the left and the navigation rail on the right.
// Selection follows the path shown (the root view calls showLocation); the shell keeps no
// state of its own.
class AppShell : public QWidget {
    Q_OBJECT

public:
    explicit AppShell(const ScreenContext& context, QWidget* parent = nullptr);
    Q_DISABLE_COPY(AppShell)

    // Puts the page `build` makes in place of the current one, which closes first and is
    // deleted later.
    void setPage(const std::function<QWidget*()>& build, const QString& key);
    QWidget* page() const { return m_page; }
    const QString& pageKey() const { return m_pageKey; }

    // Selects the rail item of `path` and keeps it in sight.
    void showLocation(const QString& path);

    // The selected primary rail item for a path (0 is "全部", then the modules), or none.
    static std::optional<int> primaryIndex(const QString& path);

    // The rail tile with that label (tests and screenshots).
    RailTile* tile(const QString& label) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void goPrimary(const QString& route);
    void goSecondary(const QString& route);
    QCoro::Task<> logout();

    ScreenContext m_context;
    QScrollArea* m_scroll = nullptr;
    QBoxLayout* m_pageHolder = nullptr;
    QPointer<QWidget> m_page;
    QString m_pageKey;
    QList<RailTile*> m_primary;
    RailTile* m_history = nullptr;
    RailTile* m_library = nullptr;
    QList<RailTile*> m_all;
    QToolButton* m_logout = nullptr;
};
