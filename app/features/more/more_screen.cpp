#include "features/more/more_screen.h"

#include "app/app_router.h"
#include "features/more/module_card.h"
#include "theme/material_icons.h"
#include "theme/shadow_painter.h"
#include "widgets/flow_layout.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace {
const QList<ModuleCard::Item>& moduleItems()
{
    static const QList<ModuleCard::Item> items{
        {mi::movie_creation, QStringLiteral("UGC视频"), QStringLiteral("人物分镜与产品特写，多语口播成片"), QStringLiteral("/ugc")},
        {mi::checkroom, QStringLiteral("模特试衣"), QStringLiteral("模特图 + 服装图，一键虚拟试穿"), QStringLiteral("/tryon")},
        {mi::image_search, QStringLiteral("AI识图"), QStringLiteral("识别商品并生成卖点摘要"), QStringLiteral("/recognize")},
        {mi::image, QStringLiteral("图生图"), QStringLiteral("Nano Banana Pro 参考图生成新画面"), QStringLiteral("/img2img")},
        {mi::brush, QStringLiteral("文生图"), QStringLiteral("Nano Banana Pro 纯文本生成画面"), QStringLiteral("/txt2img")},
        {mi::videocam, QStringLiteral("图生视频"), QStringLiteral("Veo / Sora 图生短视频"), QStringLiteral("/img2video")},
        {mi::auto_awesome, QStringLiteral("图生视频 · Seedance"), QStringLiteral("多图/视频/音频参考，Standard / Fast"),
         QStringLiteral("/img2video-seedance")},
        {mi::record_voice_over, QStringLiteral("对口型"), QStringLiteral("TTS + 口型同步，口播更自然"), QStringLiteral("/lipsync")},
        {mi::merge, QStringLiteral("视频合并"), QStringLiteral("多段素材本机拼接成片"), QStringLiteral("/merge")},
    };
    return items;
}
}  // namespace

MoreScreen::MoreScreen(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // The cards' shadow room stands left of their boxes; the texts line up with the boxes.
    const QMargins shadow = ShadowPainter::extent(CorvantaTheme::shadowSm());
    column->setContentsMargins(28 - shadow.left(), 24, 4, 0);
    column->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("全部模块"), this);
    heading->setFont(CorvantaTheme::font(24, 900, -0.6));
    heading->setContentsMargins(shadow.left(), 0, 0, 0);
    column->addWidget(heading);
    column->addSpacing(4);
    auto* hint = new QLabel(QStringLiteral("选择一个能力开始创作。"), this);
    hint->setFont(CorvantaTheme::font(13));
    hint->setProperty("cvText", QStringLiteral("muted"));
    hint->setContentsMargins(shadow.left(), 0, 0, 0);
    column->addWidget(hint);
    column->addSpacing(8);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* grid = new QWidget;
    // The spacing gives back the cards' shadow room so that the boxes stand 14 apart.
    auto* flow = new FlowLayout(grid, 14 - shadow.left() - shadow.right(), 14 - shadow.top() - shadow.bottom());
    flow->setContentsMargins(0, 0, 0, 12);
    for (const auto& item : moduleItems()) {
        auto* card = new ModuleCard(item, grid);
        connect(card, &ModuleCard::tapped, this, [this, route = item.route] { open(route); });
        flow->addWidget(card);
    }
    scroll->setWidget(grid);
    column->addWidget(scroll, 1);
}

void MoreScreen::open(const QString& route)
{
    AppRouter* router = AppRouter::of(this);
    if (router && router->path() != route) {
        router->go(route);
    }
}
