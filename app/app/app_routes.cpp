#include "app/app_routes.h"

#include "app/placeholder_page.h"
#include "features/auth/login_screen.h"
#include "features/img2img/img2img_screen.h"
#include "features/img2video/img2video_screen.h"
#include "features/img2video/img2video_seedance_screen.h"
#include "features/history/history_screen.h"
#include "features/library/library_screen.h"
#include "features/lipsync/lipsync_screen.h"
#include "features/merge/merge_screen.h"
#include "features/more/more_screen.h"
#include "features/recognize/recognize_screen.h"
#include "features/tryon/tryon_screen.h"
#include "features/txt2img/txt2img_screen.h"
#include "features/ugc/ugc_screen.h"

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
    case TaskModule::ugc: return [](const ScreenContext& c) -> QWidget* { return new UgcScreen(c); };
    case TaskModule::tryon: return [](const ScreenContext& c) -> QWidget* { return new TryonScreen(c); };
    case TaskModule::recognize: return [](const ScreenContext& c) -> QWidget* { return new RecognizeScreen(c); };
    case TaskModule::txt2img: return [](const ScreenContext& c) -> QWidget* { return new Txt2ImgScreen(c); };
    case TaskModule::img2img: return [](const ScreenContext& c) -> QWidget* { return new Img2ImgScreen(c); };
    case TaskModule::img2video: return [](const ScreenContext& c) -> QWidget* { return new Img2VideoScreen(c); };
    case TaskModule::img2videoSeedance:
        return [](const ScreenContext& c) -> QWidget* { return new Img2VideoSeedanceScreen(c); };
    case TaskModule::lipsync: return [](const ScreenContext& c) -> QWidget* { return new LipsyncScreen(c); };
    case TaskModule::videoMerge: return [](const ScreenContext& c) -> QWidget* { return new MergeScreen(c); };
    default: return std::nullopt;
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
        list.append(shellPage("/library", [](const ScreenContext& c) -> QWidget* { return new LibraryScreen(c); }));
        list.append(shellPage("/history", [](const ScreenContext& c) -> QWidget* { return new HistoryScreen(c); }));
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
