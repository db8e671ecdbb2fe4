/*
 * Builds the examples dialog from fixed texts and bundled pictures and shows it over the host
 * widget. The show call assembles the box from top to bottom: a title row, then one scrolling body
 * that holds the selling-point banner and the strip of demo films. The helper functions each
 * return a finished widget parented to the caller's widget, so the order of the calls is the order
 * on screen. Nothing is kept between calls, and the only input is the host, which carries the
 * overlay and sets its width.
 */
#include "features/ugc/ugc_examples_dialog.h"
#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "theme/material_icons.h"
#include "widgets/card_frame.h"
#include "widgets/dialog_title_row.h"
#include "widgets/overlay_dialog.h"
#include "widgets/paragraph_label.h"
#include "widgets/screen_context.h"
#include "widgets/thumbnail_view.h"

#include <QBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>

#include <algorithm>

namespace {

// The strings are UTF-8 literals and must be read with QString::fromUtf8. The icon is a glyph code
// point that MaterialIcons::pixmap turns into a picture.
struct ValueTileText {
    char32_t icon;
    const char* title;
    const char* text;
};

// Paths are written without the resource prefix, which demoPicture adds. Three frames are part of
// the layout: the row of small pictures is sized for exactly that many.
struct Demo {
    const char* title;
    const char* cover;
    const char* frames[3];
};

// The four tiles side by side above 720 units, one under the other below.
class ValueTiles : public QWidget {
public:
    // Starts stacked and leaves the choice of direction to resizeEvent, because the final width is
    // not known during construction.
    explicit ValueTiles(QWidget* parent) : QWidget(parent), m_box(new QBoxLayout(QBoxLayout::TopToBottom, this))
    {
        m_box->setContentsMargins(0, 0, 0, 0);
        m_box->setSpacing(10);
        static const ValueTileText tiles[] = {
            {mi::timelapse, "约 1 分钟长视频", "主流公开平台多为数秒～十几秒短镜头；这里按分镜合并更长成片"},
            {mi::face_retouching_natural, "人物 / 产品一致", "跨镜头稳住模特、衣服、首饰与商品外观"},
            {mi::translate, "多语言同步", "同一套画面可并行产出多语口播版本"},
            {mi::record_voice_over, "音色复刻配音", "上传参考人声，复刻音质与语气为 UGC 配音"},
        };
        for (const ValueTileText& tile : tiles) {
            auto* frame = new QWidget(this);
            frame->setObjectName(QStringLiteral("cvUgcValueTile"));
            frame->setAttribute(Qt::WA_StyledBackground);
            auto* column = new QVBoxLayout(frame);
            column->setContentsMargins(12, 10, 12, 12);
            column->setSpacing(4);
            auto* icon = new QLabel(frame);
            // The glyph is tinted once, with the primary colour at build time. The dialog builds
            // new tiles on each show, so a later show picks up the colour then in force.
            icon->setPixmap(MaterialIcons::pixmap(tile.icon, CorvantaTheme::primary(), 22));
            column->addWidget(icon);
            auto* title = new QLabel(QString::fromUtf8(tile.title), frame);
            title->setFont(CorvantaTheme::font(14, QFont::Bold));
            column->addWidget(title);
            auto* text = new ParagraphLabel(QString::fromUtf8(tile.text), frame);
            text->setFont(CorvantaTheme::font(12));
            CorvantaTheme::setTextRole(text, CorvantaTheme::TextRole::Muted);
            column->addWidget(text);
            // The stretch takes up spare height, so in a row of tiles with unequal text the icon
            // and title stay at the top of each.
            column->addStretch(1);
            // Equal stretch factors share the width evenly between the tiles when they stand side
            // by side.
            m_box->addWidget(frame, 1);
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The limit is exclusive: a width of 720 still stacks the tiles, 721 puts them in a row.
        const auto direction = event->size().width() > 720 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Setting a direction invalidates the layout, so it is done only when the limit is crossed
        // and not on each step of a resize.
        if (m_box->direction() != direction) {
            m_box->setDirection(direction);
        }
        QWidget::resizeEvent(event);
    }

private:
    QBoxLayout* m_box;
};

QWidget* valueBanner(QWidget* parent)
{
    auto* banner = new CardFrame(CardFrame::Style{CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.08),
                                                  CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.2),
                                                  1,
                                                  16,
                                                  {}},
                                 parent);
    banner->setPadding(QMargins(16, 14, 16, 16));
    auto* column = new QVBoxLayout(banner);
    column->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("UGC 核心卖点"), banner);
    title->setFont(CorvantaTheme::font(16, QFont::Bold));
    column->addWidget(title);
    auto* line = new ParagraphLabel(
        QStringLiteral("公开 AI 视频工具常见单段约 5–15 秒；更长内容往往要自己拼接，还容易「人物变了、产品漂了」。"),
        banner);
    CorvantaTheme::setTextRole(line, CorvantaTheme::TextRole::Muted);
    column->addWidget(line);
    column->addWidget(new ValueTiles(banner));
    return banner;
}

// Makes a picture of a fixed logical size whose image is cropped to fill it, so sources of other
// proportions leave no empty bars. The path must be plain ASCII and relative to the resource root:
// "assets/x.jpg" is loaded as ":/assets/x.jpg".
ThumbnailView* demoPicture(const char* path, QSize size, QWidget* parent)
{
    auto* picture = new ThumbnailView(size, ThumbnailLoader::Fit::CropToFill, parent);
    picture->setCornerRadius(8);
    picture->setPath(QStringLiteral(":/") + QString::fromLatin1(path));
    return picture;
}

// Shows the demo films in one row that scrolls sideways when the strip is too narrow for it. The
// pictures are stills with no click handling, and the note beside the title tells the user that
// they do not belong to the current task.
QWidget* demoStrip(QWidget* parent)
{
    auto* strip =
        new CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 16, {}}, parent);
    strip->setPadding(QMargins(16, 14, 16, 14));
    auto* column = new QVBoxLayout(strip);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("官方示例成片"), strip);
    title->setFont(CorvantaTheme::font(16, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    auto* note = new QLabel(QStringLiteral("分镜参考 · 非当前任务"), strip);
    CorvantaTheme::setTextRole(note, CorvantaTheme::TextRole::Muted);
    header->addWidget(note);
    column->addLayout(header);

    static const Demo demos[] = {
        {"口播开场",
         "assets/demos/demo-01-cover.jpg",
         {"assets/demos/demo-01-cover.jpg", "assets/demos/demo-01-frame2.jpg", "assets/demos/demo-01-frame3.jpg"}},
        {"产品展示",
         "assets/demos/demo-02-cover.jpg",
         {"assets/demos/demo-02-cover.jpg", "assets/demos/demo-02-frame2.jpg", "assets/demos/demo-02-frame3.jpg"}},
        {"场景收尾",
         "assets/demos/demo-03-cover.jpg",
         {"assets/demos/demo-03-cover.jpg", "assets/demos/demo-03-frame2.jpg", "assets/demos/demo-03-frame3.jpg"}},
    };
    auto* scroll = new QScrollArea(strip);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The tiles are 132 high; the extra 14 leave room under them for the horizontal scroll bar.
    // Vertical scrolling is switched off, so a taller tile needs a larger value here as well.
    scroll->setFixedHeight(132 + 14);
    // The scroll area is not made resizable, so this row keeps its own width, 3 x 200 plus two
    // gaps of 12 = 624, and scrolls instead of being squeezed.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    for (const Demo& demo : demos) {
        auto* item = new QWidget(row);
        // The height is a budget: 70 for the cover, 36 for the frames and two gaps of 4 leave 18
        // for the name.
        item->setFixedSize(200, 132);
        auto* itemColumn = new QVBoxLayout(item);
        itemColumn->setContentsMargins(0, 0, 0, 0);
        itemColumn->setSpacing(4);
        itemColumn->addWidget(demoPicture(demo.cover, QSize(200, 70), item));
        auto* name = new QLabel(QString::fromUtf8(demo.title), item);
        name->setFont(CorvantaTheme::font(12, QFont::DemiBold));
        itemColumn->addWidget(name);
        auto* frames = new QHBoxLayout;
        frames->setSpacing(4);
        // Three frames of 64 with two gaps of 4 add up to 200, the width of the tile.
        for (const char* frame : demo.frames) {
            frames->addWidget(demoPicture(frame, QSize(64, 36), item));
        }
        itemColumn->addLayout(frames);
        line->addWidget(item);
    }
    line->addStretch(1);
    // Set only after the row is filled, because a scroll area that does not resize its widget
    // takes the size from the layout at this moment. It also becomes the owner of the row.
    scroll->setWidget(row);
    column->addWidget(scroll);
    return strip;
}

}  // namespace

// Completes when the overlay's run does and yields no value, so a caller learns only that the
// dialog has ended.
QCoro::Task<> UgcExamplesDialog::show(const ScreenContext& context)
{
    Q_ASSERT(context.host);
    auto* dialog = new OverlayDialog(context.host);
    auto* box = new CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}});
    box->setObjectName(QStringLiteral("cvUgcExamples"));
    box->setPadding(QMargins(20, 14, 20, 18));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new DialogTitleRow(QStringLiteral("示例与卖点"), box);
    QObject::connect(title, &DialogTitleRow::closeRequested, dialog, &OverlayDialog::dismiss);
    column->addWidget(title);
    auto* scroll = new QScrollArea(box);
    // Makes the body follow the width of the viewport, which lets the paragraphs wrap and the
    // tiles receive the resize that picks their direction.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(14);
    bodyColumn->addWidget(valueBanner(body));
    bodyColumn->addWidget(demoStrip(body));
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    scroll->setMinimumHeight(360);
    column->addWidget(scroll, 1);
    // The width follows the host within limits: a host of 400 gives 480, one of 700 gives 700 and
    // one of 1200 gives 920.
    dialog->setBox(box, std::clamp(context.host->width(), 480, 920), 16, 0.88);
    co_await OverlayDialog::run(dialog);
}
