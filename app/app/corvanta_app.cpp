/*
 * Turns the router's location into widgets. Each locationChanged() runs refresh(), which looks up
 * the route, computes its page key and replaces only what no longer matches: the top page, or just
 * the page inside the shell. Two keys are therefore in play, m_topKey for the top widget and the
 * shell's own key for the page within it.
 */
#include "app/corvanta_app.h"

#include "app/app_router.h"
#include "app/app_routes.h"
#include "app/not_found_page.h"
#include "core/provider_container.h"
#include "features/shell/app_shell.h"
#include "theme/corvanta_theme.h"
#include "widgets/focus_keeper.h"
#include "widgets/overlay_dialog.h"
#include "widgets/page_swap.h"

#include <QApplication>
#include <QBoxLayout>

namespace {
constexpr const char* kShellKey = "shell";
}

CorvantaApp::CorvantaApp(ProviderContainer& container, QWidget* parent) : QWidget(parent), m_container(container)
{
    setWindowTitle(QStringLiteral("Corvanta"));
    CorvantaTheme::install(*qApp);
    m_container.attachTo(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_router = &m_container.read(routerProvider);
    // The context needs the router pointer, and refresh() hands the context to every page it
    // builds, so these steps keep their order.
    m_context = ScreenContext{&m_container, m_router, this, std::nullopt};
    connect(m_router, &AppRouter::locationChanged, this, &CorvantaApp::refresh);
    // The router settled its first location before the connection existed, so the first page has
    // to be asked for here.
    refresh();
}

QWidget* CorvantaApp::currentPage() const
{
    if (AppShell* s = shell()) {
        return s->page();
    }
    return m_top;
}

bool CorvantaApp::focusNextPrevChild(bool next)
{
    // Every page's focus walk ends here: a control that just became disabled or hidden keeps
    // the keyboard in its place instead of handing it (and the page's scroll) onward.
    if (FocusKeeper::holdFocus(this)) {
        return false;
    }
    return QWidget::focusNextPrevChild(next);
}

// Null before the first page and whenever the top page is not a shell, which is how currentPage()
// tells the two cases apart.
AppShell* CorvantaApp::shell() const { return qobject_cast<AppShell*>(m_top.data()); }

void CorvantaApp::replaceTop(const std::function<QWidget*()>& build, const QString& key)
{
    // Dialogs belong to the page they were opened over (the workbench or the login page);
    // they are children of this view, wherever they were opened from.
    for (OverlayDialog* dialog : findChildren<OverlayDialog*>(Qt::FindDirectChildrenOnly)) {
        dialog->dismiss();
    }
    m_topKey = key;
    PageSwap::replace(m_top, static_cast<QBoxLayout*>(layout()), build);
}

void CorvantaApp::refresh()
{
    const QString path = m_router->path();
    const AppRoutes::Route* route = AppRoutes::match(path);
    if (!route) {
        // The key holds the full location, so a second unknown address rebuilds the page with its
        // own text, and the prefix keeps it apart from route keys.
        const QString key = QStringLiteral("notfound:") + m_router->location();
        if (key != m_topKey) {
            replaceTop([this] { return new NotFoundPage(m_context, m_router->location(), this); }, key);
        }
        return;
    }
    const std::optional<QString> draft = route->modulePage ? m_router->draft() : std::nullopt;
    const QString pageKey = AppRoutes::pageKey(*route, draft);
    if (route->place == AppRoutes::Place::Outside) {
        if (pageKey != m_topKey) {
            // The closure borrows the local draft by reference, so it has to run before refresh()
            // returns and must not be stored.
            replaceTop([&] { return route->build(m_context.withDraft(draft), this); }, pageKey);
        }
        return;
    }
    // Going from "/txt2img" to "/history" finds the key "shell" already set and keeps the shell;
    // coming from "/login" builds a new one.
    if (m_topKey != QLatin1String(kShellKey)) {
        replaceTop([this] { return new AppShell(m_context, this); }, QString::fromLatin1(kShellKey));
    }
    AppShell* s = shell();
    // Told on every pass inside the shell, even when the page itself is kept.
    s->showLocation(path);
    if (s->pageKey() != pageKey) {
        s->setPage([&] { return route->build(m_context.withDraft(draft), s); }, pageKey);
    }
}
