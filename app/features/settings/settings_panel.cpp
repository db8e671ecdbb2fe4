/*
 * Shows the API address and the web site as two list lines, with a hint on how the API address is
 * chosen at build time. Both lines are the local ListLine widget; what makes one tappable is its
 * onTap callback, set here for the web site alone. The addresses are read from AppConfig when the
 * panel is built, and nothing here changes them.
 */
#include "features/settings/settings_panel.h"

#include "core/app_config.h"
#include "features/settings/corvanta_web.h"
#include "theme/corvanta_theme.h"
#include "theme/keyboard_access.h"
#include "theme/material_icons.h"
#include "widgets/paragraph_label.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

// A list line: a title over a second line, an optional trailing icon, optionally tappable.
class ListLine : public QWidget {
public:
    // The text column has stretch 1 and so pushes the optional icon to the right edge; with
    // nullopt no icon label is made.
    ListLine(const QString& title, const QString& subtitle, std::optional<char32_t> trailing, QWidget* parent)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 8, 4, 8);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* t = new QLabel(title, this);
        t->setFont(CorvantaTheme::font(15, QFont::DemiBold));
        column->addWidget(t);
        auto* s = new ParagraphLabel(subtitle, this);
        CorvantaTheme::setTextRole(s, CorvantaTheme::TextRole::Muted);
        s->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(s);
        row->addLayout(column, 1);
        if (trailing) {
            auto* icon = new QLabel(this);
            icon->setFont(MaterialIcons::font(20));
            icon->setText(MaterialIcons::glyph(*trailing));
            CorvantaTheme::setTextRole(icon, CorvantaTheme::TextRole::Muted);
            row->addWidget(icon);
        }
    }
    // Empty by default, which leaves the line without a tap action. It stands in for a signal,
    // which this class can't declare without Q_OBJECT.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // onTap is tested first because calling an empty std::function throws. A release outside
        // the line, after dragging away, doesn't count as a tap.
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            onTap();
        }
    }
};

}  // namespace

SettingsPanel::SettingsPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // No icon and no onTap: this line just shows its address.
    column->addWidget(new ListLine(QStringLiteral("API 地址"), AppConfig::apiBase(), std::nullopt, this));
    auto* web = new ListLine(QStringLiteral("官网"), AppConfig::webSite(), mi::open_in_new, this);
    web->setCursor(Qt::PointingHandCursor);
    web->setAccessibleName(QStringLiteral("官网"));
    web->onTap = [] { openCorvantaWeb(); };
    KeyboardAccess::markTappable(web);
    column->addWidget(web);
    auto* hint = new ParagraphLabel(QStringLiteral("未设置构建参数时，应用连接本机开发服务器（127.0.0.1，端口 8100）；"
                                                   "正式版构建时通过 CORVANTA_API 指定生产环境的 API 地址。"),
                                    this);
    hint->setFont(CorvantaTheme::font(12));
    CorvantaTheme::setTextRole(hint, CorvantaTheme::TextRole::Muted);
    column->addSpacing(6);
    column->addWidget(hint);
}
