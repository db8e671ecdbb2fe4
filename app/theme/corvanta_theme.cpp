/*
 * Builds the palette, style sheet and default font and puts them on the application together with
 * two event filters. The sheet comes from two templates whose numbered markers are filled with
 * colours written out by css(). Widgets pick up rules through their object name or through
 * properties such as cvRole and cvText, which the setters here change by way of setStyleProperty.
 * The theme and the font lists are function statics, worked out from the installed fonts at first
 * use and then kept, so the application object must exist before the first call.
 */
#include "theme/corvanta_theme.h"

#include "theme/focus_border_painter.h"
#include "theme/keyboard_access.h"
#include "theme/material_icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QStyle>
#include <QWidget>

namespace {

// Those of `wanted` that are installed, in its order.
QStringList installedFamilies(const QStringList& wanted)
{
    const QStringList installed = QFontDatabase::families();
    QStringList found;
    for (const QString& family : wanted) {
        // The comparison ignores case, but the spelling from `wanted` is what goes into the
        // result. When nothing matches, the list is empty and the caller has to cope with that.
        if (installed.contains(family, Qt::CaseInsensitive)) {
            found.append(family);
        }
    }
    return found;
}

// Kept apart from the main template because its markers start again at %1: here %1 is the outline
// colour, in styleSheetText it is the page background. Each template must therefore be filled
// before the two are joined.
QString studioAndMediaRules()
{
    using T = CorvantaTheme;
    const QString s = QStringLiteral(R"(
/* studio and media screens */
QWidget#cvUgcAssetCard { background: white; border: 1px solid %1; border-radius: 14px; }
QWidget#cvUgcAssetPlaceholder { background: %2; border-top-left-radius: 13px; border-top-right-radius: 13px; }
QWidget#cvUgcAssetPlaceholder[cvAudio="true"] { background: #E7F8EE; }
QToolButton#cvUgcAssetBadge { background: %3; color: white; border: none; border-radius: 9px; padding: 2px 7px; font-size: 11px; }
QWidget#cvUgcAssetVeil { background: %4; border-top-left-radius: 13px; border-top-right-radius: 13px; }
QLabel#cvUgcAssetVeilText { color: white; font-size: 12px; }
QLabel#cvUgcFilmTitle { color: %5; }
QWidget#cvUgcValueTile { background: white; border-radius: 12px; }
QLabel#cvUgcMergeHint { color: #EA580C; }
QWidget#cvUgcFrameTile { border: 1px solid %1; border-radius: 12px; }
QWidget#cvLocaleVariantEditor { background: %6; border: 1px solid %7; border-radius: 12px; }
QWidget#cvUgcThumbFrame { border: 1px solid %8; border-radius: 11px; }
QLabel#cvUgcStepNumber { background: %5; color: white; border-radius: 13px; font-weight: 700; }
QWidget#cvMediaCard { background: #F8FAFC; border: 1px solid %1; border-radius: 14px; }
QWidget#cvMediaCard[cvFill="audio"] { background: %9; }
QWidget#cvMediaCard[cvFill="video"] { background: #111827; }
QLabel#cvMediaIcon { color: %5; }
QLabel#cvMediaIcon[cvFill="video"] { color: white; }
QToolButton#cvMediaBadge { background: rgba(0,0,0,0.55); color: white; border: none; border-radius: 10px; padding: 2px 8px; font-size: 12px; }
QToolButton#cvReferenceRemove { background: %10; border: none; border-radius: 11px; }
QLabel#cvReferencePill { background: %11; color: white; border-radius: 8px; padding: 1px 6px; font-size: 11px; font-weight: 700; }
QWidget#cvReferenceFileChip { background: %12; border: 1px solid %7; border-radius: 12px; }
QWidget#cvVideoPoster { background: %13; border-radius: 10px; }
QWidget#cvPosterShade { background: rgba(0,0,0,0.38); border-radius: 10px; }
QWidget#cvClipRow { background: white; border: 1px solid %7; border-radius: 12px; }
)");
    // An arg() call with several strings fills the lowest markers still left, in order. The first
    // call takes %1 to %9 and the second %10 to %13, so %10 is the 0.7 scrim. A new colour needs
    // the next free number and a place at the end of the last call; a gap in the numbers would
    // shift each later colour.
    return s
        .arg(T::css(T::outline()), T::css(T::withOpacity(T::primary(), 0.06)), T::css(T::scrim(0.72)),
             T::css(T::scrim(0.55)), T::css(T::primary()), T::css(T::pageBackground()), T::css(T::outlineVariant()),
             T::css(T::hairline()), T::css(T::primaryContainer()))
        .arg(T::css(T::scrim(0.7)), T::css(T::scrim(0.78)), T::css(T::surface()), T::css(T::posterBackground()));
}

// Neither template names a font family, so the families come from the QFont of the application or
// the widget. Some numbers are repeated in FocusBorderPainter: the 12px radius of the text fields
// is its kRadius, and the 10px radius of the tonal button is set in paintRing. Change them in both
// places, or the focus mark leaves the edge it should follow.
QString styleSheetText()
{
    using T = CorvantaTheme;
    QString s = QStringLiteral(R"(
QWidget#cvPage { background: %1; }
QToolTip { color: white; background: %2; border: none; padding: 4px 8px; border-radius: 6px; }
QLabel[cvText="muted"] { color: %3; }
QLabel[cvText="error"] { color: %4; }
QLabel[cvText="accent"] { color: %5; }
QLabel[cvText="signInError"] { color: %14; }
QLineEdit, QPlainTextEdit, QTextEdit {
  background: %15; border: 1px solid %6; border-radius: 12px; padding: 12px 14px;
  color: %2; selection-background-color: %7;
}
QLineEdit[cvPassword="true"] { lineedit-password-character: 9679; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border-color: %7; }
QPushButton { border-radius: 12px; padding: 9px 18px; font-weight: 600; outline: none; }
QPushButton[cvRole="filled"] { background: %7; color: white; border: none; font-weight: 700; }
QPushButton[cvRole="filled"]:hover { background: #0D6B64; }
QPushButton[cvRole="filled"]:disabled { background: %8; color: white; }
QPushButton[cvRole="outlined"] { background: transparent; color: %5; border: 1px solid %9; }
QPushButton[cvRole="outlined"]:hover { background: %10; }
QPushButton[cvRole="outlined"]:disabled { color: %3; border-color: %11; }
QPushButton[cvRole="text"] { background: transparent; color: %5; border: none; padding: 6px 10px; }
QPushButton[cvRole="text"]:hover { background: %10; }
QPushButton[cvRole="text"]:disabled { color: %3; }
QPushButton[cvRole="tonal"] { background: %12; color: %5; border: 1px solid transparent; border-radius: 10px; padding: 9px 14px; }
QPushButton[cvRole="tonal"]:disabled { background: %6; color: %3; }
QToolButton[cvRole="icon"] { background: transparent; border: none; border-radius: 8px; padding: 4px; }
QToolButton[cvRole="icon"]:hover { background: %12; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: %11; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollArea#cvRailScroll QScrollBar:vertical { width: 6px; margin: 0; }
QScrollArea#cvRailScroll QScrollBar::handle:vertical { background: %13; border-radius: 3px; min-height: 32px; }
QScrollArea#cvRailScroll QScrollBar::add-page:vertical, QScrollArea#cvRailScroll QScrollBar::sub-page:vertical { background: %11; border-radius: 3px; }
QFrame[cvRole="divider"] { background: %11; border: none; }
QListWidget { background: transparent; border: none; }
/* shared widgets and panels */
QLabel[cvText="strong"] { font-weight: 700; }
QPushButton#cvChoiceChip { background: %16; color: %2; border: 1px solid %17; border-radius: 10px; padding: 5px 14px; font-weight: 600; }
QPushButton#cvChoiceChip:hover { background: %18; }
QPushButton#cvChoiceChip:checked { background: %12; color: %5; border-color: %7; }
QPushButton#cvChoiceChip:disabled { color: %19; }
QPushButton#cvOptionChip { border: 1px solid %17; border-radius: 14px; padding: 4px 12px; background: transparent; }
QPushButton#cvOptionChip:checked { background: %12; border-color: %7; color: %5; font-weight: 700; }
QPushButton#cvOptionChip:disabled { color: %3; }
QPushButton#cvDialogTonal { background: %12; color: %5; border: none; font-weight: 700; }
QPushButton#cvDialogTonal:hover { background: %20; }
QPushButton#cvMoveTarget { text-align: left; padding: 10px 8px; }
QPushButton#cvOpenPath { padding: 0 4px; }
QWidget#cvResultCard { background: %16; border: 1px solid %6; border-radius: 14px; }
QLabel#cvResultTile { background: %6; border-radius: 12px; }
QLabel#cvThumbBadge { background: %7; color: white; border-radius: 10px; font-weight: 700; }
QToolButton#cvThumbRemove { background: %21; border: none; border-radius: 11px; }
QWidget#cvImageSlot { background: %15; border: 1px solid %17; border-radius: 12px; }
QToolButton#cvSlotBadge { background: %22; color: white; border: none; border-radius: 10px; padding: 2px 6px; }
QToolButton#cvSlotBadge:hover { background: %23; }
QLabel#cvModuleTile, QLabel#cvDialogTile { background: %12; color: %5; border-radius: 12px; }
QLabel#cvDialogTile { border-radius: 11px; }
QLabel#cvNotice { background: %2; color: white; border-radius: 12px; padding: 14px 18px; }
QWidget#cvVideoHolder { background: black; border-radius: 12px; }
QLabel#cvPreviewHint { color: white; }
QScrollArea#cvLedgerBox { border: 1px solid %11; border-radius: 12px; background: %15; }
QLabel#cvAmount { color: %7; }
QLabel#cvAmount[cvSign="negative"] { color: %4; }
)");
    // The three calls fill %1 to %9, %10 to %18 and %19 to %23. The 0.35 primary is passed twice
    // on purpose: %8 fills a disabled filled button and %9 draws the border of an outlined one, so
    // each can change alone. The studio rules are added after the last arg(), which keeps their
    // own %1 to %13 out of this numbering.
    return s.arg(T::css(T::pageBackground()), T::css(T::onSurface()), T::css(T::muted()), T::css(T::error()),
                 T::css(T::onPrimaryContainer()), T::css(T::outlineVariant()), T::css(T::primary()),
                 T::css(T::withOpacity(T::primary(), 0.35)), T::css(T::withOpacity(T::primary(), 0.35)))
               .arg(T::css(T::withOpacity(T::primary(), 0.08)), T::css(T::hairline()), T::css(T::primaryContainer()),
                    T::css(T::withOpacity(T::primary(), 0.55)), T::css(T::signInError()), T::css(T::fieldBackground()),
                    T::css(T::surface()), T::css(T::outline()), T::css(T::withOpacity(T::primary(), 0.06)))
               .arg(T::css(T::withOpacity(T::muted(), 0.6)), T::css(T::withOpacity(T::primary(), 0.25)),
                    T::css(T::scrim(0.7)), T::css(T::scrim(150 / 255.0)), T::css(T::scrim(200 / 255.0))) +
           studioAndMediaRules();
}

}  // namespace

void CorvantaTheme::setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    // Polishing is costly, so an unchanged value stops here. A property that was never set reads
    // as an invalid QVariant, which equals the invalid value passed to clear it.
    if (widget->property(name) == value) {
        return;
    }
    // The value must be in place before the polish below, since that is when the sheet's property
    // selectors are matched.
    widget->setProperty(name, value);
    // A polished widget keeps its old rules until polished again, hidden or not; one
    // not polished yet picks the new value up when it first shows.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
}

void CorvantaTheme::setRole(QWidget* widget, Role role)
{
    // Indexed by the enum value, so the order must be that of Role: Tonal is 5 and gives "tonal".
    // The strings are also matched by the sheet's cvRole selectors, and FocusBorderPainter
    // compares against "filled" and "tonal".
    static const char* const names[] = {"filled", "outlined", "text", "icon", "divider", "tonal", "switch", "card"};
    setStyleProperty(widget, "cvRole", QString::fromLatin1(names[int(role)]));
}

void CorvantaTheme::makePasswordField(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    QFont f = field->font();
    // Latin faces go first because Qt takes a glyph from the first family that has it; the
    // application's families follow. The list is worked out once and shared by all password
    // fields.
    static const QStringList families = installedFamilies(
        QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI"), QStringLiteral("Arial")} +
        fontFamilies());
    f.setFamilies(families);
    field->setFont(f);
    // Selects the sheet rule that sets the password character; the font above decides how that
    // character looks.
    setStyleProperty(field, "cvPassword", true);
}

void CorvantaTheme::setTextRole(QWidget* label, TextRole role)
{
    // In the order of TextRole. The empty first entry is never read, as Plain is handled below,
    // but it keeps the others at their index: Error is 2 and gives "error".
    static const char* const names[] = {"", "muted", "error", "accent", "signInError", "strong"};
    // An invalid QVariant removes the dynamic property, so a label that goes back to Plain matches
    // no cvText rule and takes its normal colour again.
    setStyleProperty(label, "cvText",
                     role == TextRole::Plain ? QVariant() : QVariant(QString::fromLatin1(names[int(role)])));
}

QColor CorvantaTheme::withOpacity(QColor color, qreal opacity)
{
    // Replaces the alpha instead of multiplying it: hairline() has 0.10, and giving it 0.5 here
    // makes it half opaque, not 0.05. The colour is a copy, so the caller's own stays as it was.
    // The opacity runs from 0 to 1.
    color.setAlphaF(float(opacity));
    return color;
}

QString CorvantaTheme::css(const QColor& color)
{
    // The hex form carries no alpha, so only a fully opaque colour may use it.
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb);
    }
    // Alpha is written as a whole number from 0 to 255, like the other channels. The primary
    // colour at 0.06 gives 0.06 * 255 = 15.3, so the text is rgba(15,118,110,15).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

QStringList CorvantaTheme::fontFamilies()
{
    // Only the installed ones: for every further family of a font Qt looks up fallbacks each
    // time it loads a face (on Linux a sort of all the system's fonts), and each of these
    // faces exists on one system only.
    static const QStringList families = [] {
        const QStringList found =
            installedFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
                               QStringLiteral("Microsoft YaHei"), QStringLiteral("PingFang SC")});
        // Never returns an empty list: with none of the four faces installed, the generic name
        // leaves the choice to the system. Being a static, the result doesn't notice fonts added
        // later in the run.
        return found.isEmpty() ? QStringList{QStringLiteral("sans-serif")} : found;
    }();
    return families;
}

QFont CorvantaTheme::font(qreal pixelSize, int weight, qreal letterSpacing)
{
    QFont f;
    f.setFamilies(fontFamilies());
    // QFont takes whole pixels only, so 13.5 becomes 14 and 13.4 becomes 13. A size under 0.5
    // would round to 0, which Qt doesn't accept.
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(QFont::Weight(weight));
    // Absolute spacing is a number of pixels added after each character. At 0 the font keeps its
    // default spacing setting.
    if (letterSpacing != 0) {
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return f;
}

// Covers what the style sheet leaves to Qt: the palette serves widgets and parts that no rule
// colours. Both draw on the same colour functions, so a change to one of those reaches both.
CorvantaTheme::Theme CorvantaTheme::light()
{
    QPalette p;
    p.setColor(QPalette::Window, pageBackground());
    p.setColor(QPalette::WindowText, onSurface());
    p.setColor(QPalette::Base, surface());
    p.setColor(QPalette::AlternateBase, pageBackground());
    p.setColor(QPalette::Text, onSurface());
    p.setColor(QPalette::PlaceholderText, muted());
    p.setColor(QPalette::Button, surface());
    p.setColor(QPalette::ButtonText, onPrimaryContainer());
    p.setColor(QPalette::Highlight, primary());
    p.setColor(QPalette::HighlightedText, onPrimary());
    p.setColor(QPalette::Link, onPrimaryContainer());
    p.setColor(QPalette::ToolTipBase, onSurface());
    p.setColor(QPalette::ToolTipText, Qt::white);
    // Setting a role without a group writes it for the active, inactive and disabled groups alike.
    // The disabled colours must therefore come after the general ones, or they would be
    // overwritten.
    p.setColor(QPalette::Disabled, QPalette::WindowText, muted());
    p.setColor(QPalette::Disabled, QPalette::Text, muted());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, muted());
    return Theme{p, styleSheetText(), font(14)};
}

void CorvantaTheme::install(QApplication& app)
{
    // The icon font is registered when the first glyph is drawn; the login page has none.
    MaterialIcons::ensureResources();
    // Built once: the app installs it again with its root view.
    static const Theme theme = light();
    // Palette and font are set on every call; the sheet is compared first.
    app.setPalette(theme.palette);
    app.setFont(theme.font);
    // Setting the same sheet again would polish every widget once more.
    if (app.styleSheet() != theme.styleSheet) {
        app.setStyleSheet(theme.styleSheet);
    }
    // Once per application, owned by it.
    if (!app.findChild<FocusBorderPainter*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The painter's presence stands for both filters, so they must be added together. Qt runs
        // the filter installed last first, so KeyboardAccess sees each event before the painter.
        // The order does no harm, as the painter acts on paint events and the other on polish,
        // focus and key events.
        app.installEventFilter(new FocusBorderPainter(&app));
        app.installEventFilter(new KeyboardAccess(&app));
    }
}

const QList<CorvantaTheme::Shadow>& CorvantaTheme::shadowSm()
{
    // One faint layer, 4 px down with a blur of 12. The returned reference is to a static list, so
    // callers may keep it.
    static const QList<Shadow> list{{withOpacity(onSurface(), 0.04), QPointF(0, 4), 12}};
    return list;
}

const QList<CorvantaTheme::Shadow>& CorvantaTheme::shadowMd()
{
    // Two layers: a wide soft one 10 px down and a tight fainter one 2 px down that darkens the
    // area close to the card's edge.
    static const QList<Shadow> list{{withOpacity(onSurface(), 0.06), QPointF(0, 10), 24},
                                    {withOpacity(onSurface(), 0.03), QPointF(0, 2), 6}};
    return list;
}
