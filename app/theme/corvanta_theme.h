#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QString>

class QApplication;
class QLineEdit;
class QVariant;
class QWidget;

// The app's one light look: palette, application style sheet, fonts and the two shadow
// lists that card widgets paint themselves.
class CorvantaTheme {
public:
    struct Shadow {
        QColor color;
        QPointF offset;
        qreal blurRadius;
    };

    struct Theme {
        QPalette palette;
        QString styleSheet;
        QFont font;
    };

    // What a widget is for the style sheet; set through setRole, never as a raw string.
    enum class Role { Filled, Outlined, Text, Icon, Divider, Tonal, Switch, Card };
    // SignInError: the brighter red of the login card's error text; Strong: a bold caption.
    enum class TextRole { Plain, Muted, Error, Accent, SignInError, Strong };

    static Theme light();
    // Installs light() on the application (fonts and resources first).
    static void install(QApplication& app);

    static const QList<Shadow>& shadowSm();
    static const QList<Shadow>& shadowMd();

    // Palette roles.
    static QColor primary() { return QColor(0x0F, 0x76, 0x6E); }
    static QColor onPrimary() { return Qt::white; }
    static QColor primaryContainer() { return QColor(0xCC, 0xFB, 0xF1); }
    static QColor onPrimaryContainer() { return QColor(0x11, 0x5E, 0x59); }
    static QColor secondary() { return QColor(0x0E, 0x74, 0x90); }
    static QColor secondaryContainer() { return QColor(0xCF, 0xFA, 0xFE); }
    static QColor onSecondaryContainer() { return QColor(0x16, 0x4E, 0x63); }
    static QColor error() { return QColor(0xDC, 0x26, 0x26); }
    static QColor signInError() { return QColor(0xF4, 0x43, 0x36); }
    static QColor surface() { return QColor(0xFF, 0xFF, 0xF8); }
    static QColor onSurface() { return QColor(0x0F, 0x17, 0x2A); }
    static QColor muted() { return QColor(0x64, 0x74, 0x8B); }
    static QColor outline() { return QColor(0xCB, 0xD5, 0xE1); }
    static QColor outlineVariant() { return QColor(0xE2, 0xE8, 0xF0); }
    static QColor pageBackground() { return QColor(0xF4, 0xF7, 0xF6); }
    static QColor hairline() { return withOpacity(onSurface(), 0.10); }
    // Behind a video's poster while it loads, and where it has none.
    static QColor posterBackground() { return QColor(0x1F, 0x29, 0x37); }
    // The fill of fields and of boxes that hold a list or a picture.
    static QColor fieldBackground() { return QColor(0xF8, 0xFA, 0xFA); }
    // The dark veil under white marks laid over a picture.
    static QColor scrim(qreal opacity) { return withOpacity(onSurface(), opacity); }

    static QColor withOpacity(QColor color, qreal opacity);
    // "#RRGGBB" or "rgba(r,g,b,a)" for style sheets.
    static QString css(const QColor& color);

    // The application font at a pixel size and weight (headings pass a letter spacing).
    static QFont font(qreal pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0);
    // Families of the application font that are installed; the Simplified Chinese face comes
    // before any other CJK face so Chinese never falls back to the Japanese one.
    static QStringList fontFamilies();

    // Gives a button or frame its look (and polishes it again when it changes).
    static void setRole(QWidget* widget, Role role);
    // Hides a field's text behind large round dots taken from a Latin face (the CJK face's
    // dots are tiny).
    static void makePasswordField(QLineEdit* field);
    // Gives a label its text colour (or weight).
    static void setTextRole(QWidget* label, TextRole role);
    // Sets a property the style sheet selects on and polishes the widget again when it
    // changes, so the new look shows.
    static void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);
};
