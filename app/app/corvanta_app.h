#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "widgets/screen_context.h"

#include <functional>

class AppRouter;
class AppShell;
class ProviderContainer;

// The root view: shows the page of the router's location, either on its own (the login
// page) or inside the workbench shell, and rebuilds a page only when its key changes.
class CorvantaApp : public QWidget {
    Q_OBJECT

public:
    explicit CorvantaApp(ProviderContainer& container, QWidget* parent = nullptr);
    Q_DISABLE_COPY(CorvantaApp)

    // The page shown: the login page, the shell's current page or the page of a location
    // without a route.
    QWidget* currentPage() const;
    // The shell while a workbench page shows, else null.
    AppShell* shell() const;
    AppRouter& router() const { return *m_router; }
    // What the pages and dialogs of this view are made with (this view is their host).
    const ScreenContext& context() const { return m_context; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    // The one way the top page changes: the page left closes before `build` makes the next.
    void replaceTop(const std::function<QWidget*()>& build, const QString& key);

    ProviderContainer& m_container;
    AppRouter* m_router = nullptr;
    ScreenContext m_context;
    QPointer<QWidget> m_top;
    QString m_topKey;
};
