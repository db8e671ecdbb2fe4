#include "app/app_routes.h"

#include "app/placeholder_page.h"
#include "features/auth/login_screen.h"
#include "features/more/more_screen.h"

namespace {

AppRoutes::Route shellPage(const char* path, AppRoutes::Builder build)
{
    return {QString::fromLatin1(path), AppRoutes::Place::Shell, false, std::move(build)};
}

AppRoutes::Builder placeholder(const QString& title, const QString& subtitle)
{
    return [title, subtitle](const ScreenContext& context) -> QWidget* {
        return new PlaceholderPage(context, title, subtitle);
    };
}

}  // namespace

std::optional<AppRoutes::Builder> AppRoutes::moduleScreen(TaskModule module)
{
    // One case per built module screen, e.g.
    //   case TaskModule::txt2img: return [](const ScreenContext& c) -> QWidget* { return new Txt2ImgScreen(c); };
    switch (module) {
    default:
        return std::nullopt;
    }
}

const QList<AppRoutes::Route>& AppRoutes::all()
{
    static const QList<Route> routes = [] {
        QList<Route> list{
            {QStringLiteral("/login"), Place::Outside, false,
             [](const ScreenContext& context) -> QWidget* { return new LoginScreen(context); }},
            shellPage("/", [](const ScreenContext& context) -> QWidget* { return new MoreScreen(context); }),
        };
        for (TaskModule module : TaskModuleX::values()) {
            list.append({TaskModuleX::routePath(module), Place::Shell, true,
                         moduleScreen(module).value_or(
                             placeholder(TaskModuleX::title(module), TaskModuleX::subtitle(module)))});
        }
        list.append(shellPage("/library", placeholder(QStringLiteral("模版库"), QString())));
        list.append(shellPage("/history",
                              placeholder(QStringLiteral("历史记录"),
                                          QStringLiteral("各模块任务完成后自动保存；可搜索、筛选、置顶、复制或删除。"))));
        return list;
    }();
    return routes;
}

const AppRoutes::Route* AppRoutes::match(const QString& path)
{
    for (const Route& route : all()) {
        if (route.path == path) {
            return &route;
        }
    }
    return nullptr;
}

QString AppRoutes::pageKey(const Route& route, const std::optional<QString>& draftId)
{
    if (!route.modulePage) {
        return route.path;
    }
    const QString name = route.path.mid(1);
    return draftId ? name + QLatin1Char('-') + *draftId : name + QStringLiteral("-default");
}
