#include "app/app_routes.h"

#include "app/placeholder_page.h"
#include "features/auth/login_screen.h"

#include "features/more/more_screen.h"

namespace {

AppRoutes::Route module(const char* path, const char* title, const char* subtitle)
{
    const QString t = QString::fromUtf8(title);
    const QString s = QString::fromUtf8(subtitle);
    return {QString::fromLatin1(path), AppRoutes::Place::Shell, true,
            [t, s](const std::optional<QString>& draftId) -> QWidget* { return new PlaceholderPage(t, s, draftId); }};
}

AppRoutes::Route shellPage(const char* path, std::function<QWidget*()> build)
{
    return {QString::fromLatin1(path), AppRoutes::Place::Shell, false,
            [build = std::move(build)](const std::optional<QString>&) { return build(); }};
}

}  // namespace

const QList<AppRoutes::Route>& AppRoutes::all()
{
    static const QList<Route> routes{
        {QStringLiteral("/login"), Place::Outside, false,
         [](const std::optional<QString>&) -> QWidget* { return new LoginScreen; }},
        shellPage("/", [] { return new MoreScreen; }),
        module("/ugc", "UGC视频", "人物分镜与产品特写，多语口播成片"),
        module("/tryon", "模特试衣", "模特图 + 服装图，一键虚拟试穿"),
        module("/recognize", "AI识图", "识别商品并生成卖点摘要"),
        module("/img2img", "图生图", "Nano Banana Pro 参考图生成新画面"),
        module("/txt2img", "文生图", "Nano Banana Pro 纯文本生成画面"),
        module("/img2video", "图生视频", "Veo / Sora 图生短视频"),
        module("/img2video-seedance", "图生视频 · Seedance", "多图/视频/音频参考，Standard / Fast"),
        module("/lipsync", "对口型", "TTS + 口型同步，口播更自然"),
        module("/merge", "视频合并", "多段素材本机拼接成片"),
        shellPage("/library", [] {
            return new PlaceholderPage(QStringLiteral("模版库"), QString(), std::nullopt);
        }),
        shellPage("/history", [] {
            return new PlaceholderPage(QStringLiteral("历史记录"),
                                       QStringLiteral("各模块任务完成后自动保存；可搜索、筛选、置顶、复制或删除。"),
                                       std::nullopt);
        }),
    };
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
