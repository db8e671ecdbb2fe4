/*
 * Builds the route table once, on first use, and answers lookups from it. The login page stands
 * outside the shell; "/", the module pages, the library and the history sit inside it. The table
 * holds builders rather than widgets, so a page exists only once its builder is run, and pageKey()
 * gives the text by which a caller can tell whether the page it has still fits.
 */
#include "app/app_routes.h"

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

// Wraps a screen's constructor in the common Builder signature; the new widget is owned by the
// parent passed in.
template <typename Screen> AppRoutes::Builder screen()
{
    return [](const ScreenContext& context, QWidget* parent) -> QWidget* { return new Screen(context, parent); };
}

}  // namespace

AppRoutes::Builder AppRoutes::moduleScreen(TaskModule module)
{
    // No default, so the compiler names a module added to the table without its screen.
    switch (module) {
    case TaskModule::ugc: return screen<UgcScreen>();
    case TaskModule::tryon: return screen<TryonScreen>();
    case TaskModule::recognize: return screen<RecognizeScreen>();
    case TaskModule::txt2img: return screen<Txt2ImgScreen>();
    case TaskModule::img2img: return screen<Img2ImgScreen>();
    case TaskModule::img2video: return screen<Img2VideoScreen>();
    case TaskModule::img2videoSeedance: return screen<Img2VideoSeedanceScreen>();
    case TaskModule::lipsync: return screen<LipsyncScreen>();
    case TaskModule::videoMerge: return screen<MergeScreen>();
    }
    // Reached only by a value without a case above, which is undefined behaviour; the return after
    // it just gives the function an ending.
    Q_UNREACHABLE();
    return {};
}

const QList<AppRoutes::Route>& AppRoutes::all()
{
    // The list is never changed after this initializer, so the pointers match() hands out stay
    // valid for the rest of the run.
    static const QList<Route> routes = [] {
        QList<Route> list{
            {QStringLiteral("/login"), Place::Outside, false, screen<LoginScreen>()},
            shellPage("/", screen<MoreScreen>()),
        };
        for (TaskModule module : TaskModuleX::values()) {
            list.append({TaskModuleX::routePath(module), Place::Shell, true, moduleScreen(module)});
        }
        list.append(shellPage("/library", screen<LibraryScreen>()));
        list.append(shellPage("/history", screen<HistoryScreen>()));
        return list;
    }();
    return routes;
}

// Compares the whole path exactly and case-sensitively: "/history" matches, "/history/" gives
// null. The query must already be stripped.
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
    // Drops the leading slash: "/txt2img" with draft "42" gives "txt2img-42", so another draft
    // means another key and a new page.
    const QString name = route.path.mid(1);
    return draftId ? name + QLatin1Char('-') + *draftId : name + QStringLiteral("-default");
}
