/*
 * Exercises the shared UI frame in a running Qt application: dialogs, notices, chips, text
 * widgets, the page header, routing, path revealing and shadow painting. The theme is installed
 * once before the tests, because many of them compare fonts and colours with it. Dialog tests open
 * a dialog on a bare root view, find the OverlayDialog among its children, act on it with the
 * mouse and, where an answer matters, poll until the awaiting coroutine has stored it. Path tests
 * change process-wide state, namely the folder opener and in one case a session bus name, so they
 * restore it at their end.
 */
#include "app/app_router.h"
#include "widgets/screen_context.h"
#include "app/app_routes.h"
#include "core/provider_container.h"
#include "services/path_revealer.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "theme/shadow_painter.h"
#include "ui_helpers.h"
#include "widgets/alert_dialog.h"
#include "widgets/choice_chip.h"
#include "widgets/cv_dialog.h"
#include "widgets/cv_dialog_box.h"
#include "widgets/dialog_card.h"
#include "widgets/error_line.h"
#include "widgets/local_path_line.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/paragraph_label.h"
#include "support/coro_test.h"

#include <QDBusConnection>
#include <QDBusAbstractAdaptor>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QMenu>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtMath>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

namespace {

// Stands in for a desktop file manager on the session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry for each call received, in order of arrival: the kind, a colon, then the URIs
    // joined by commas. An empty list therefore means the bus was not used at all.
    QStringList calls;

public Q_SLOTS:
    // The unnamed string is not read, but it has to stay: Qt derives the D-Bus signature from the
    // parameter types, and a caller that sends a list and a string would not match a slot with the
    // list alone.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) { calls << "items:" + uris.join(','); }
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString&) { calls << "folders:" + uris.join(','); }
};

// A bare root view that dialogs and notices hang on.
struct Window {
    // Comes before context, which keeps its address. Members are destroyed in reverse order, so
    // the root also outlives the context.
    QWidget root;
    // The container and the router are null, so this context suits only widgets that need nothing
    // but a root view. The header test builds its own context with both set.
    ScreenContext context{nullptr, nullptr, &root, std::nullopt};
    Window()
    {
        // Other tests count on this size: the tall dialog is measured against 90 % of 720, and the
        // alert dialog is clicked at y = 700, which must still lie in the window.
        root.resize(1280, 720);
        root.show();
        // Visibility and geometry checks on children need a root that is really on screen, so wait
        // for the window system before going on.
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a twin ending in
// _data runs once for each row of that twin, and QFETCH reads the columns by name and type.
class TestUiFrame : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, before the first test. Without it the font, palette and text role
    // checks would see Qt's defaults.
    void initTestCase() { CorvantaTheme::install(*qApp); }

    void iconFontHasTheGlyphs()
    {
        for (char32_t c : {mi::apps, mi::checkroom, mi::auto_awesome, mi::merge, mi::account_balance_wallet, mi::logout,
                           mi::stop_circle, mi::system_update}) {
            // On failure the message is the code point in hexadecimal, since the loop alone would
            // not tell which glyph is missing from the font.
            QVERIFY2(MaterialIcons::hasGlyph(c), qPrintable(QString::number(uint(c), 16)));
        }
    }

    // The login page shows the 72 px brand image as it stands; it must be what Qt's smooth
    // scaling makes of the 128 px icon, pixel for pixel, as the page looked when it scaled it.
    void loginBrandImageIsTheLargeIconScaled()
    {
        QImage large(QStringLiteral(":/assets/brand/icon-128.png"));
        QImage shown(QStringLiteral(":/assets/brand/icon-72.png"));
        // A missing resource loads as a null image, and two null images would compare as equal
        // further down, so loading is checked first.
        QVERIFY(!large.isNull() && !shown.isNull());
        const QImage scaled = large.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(shown.size(), scaled.size());
        // QImage equality also depends on the pixel format, and smooth scaling may return another
        // format than the one the PNG was loaded in. Converting first leaves only the pixels to
        // compare.
        QCOMPARE(shown.convertToFormat(scaled.format()), scaled);
    }

    void applicationFontPrefersSimplifiedChinese()
    {
        // value(0) gives an empty string for an empty list, so a font without families fails the
        // comparison and does not crash.
        QCOMPARE(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK SC"));
        // QFontInfo describes the font that was really matched, not the one asked for, so this
        // half passes only where the family is available to the application.
        QFontInfo info(CorvantaTheme::font(14));
        QCOMPARE(info.family(), QStringLiteral("Noto Sans CJK SC"));
    }

    void cvDialogClosesWithNone_data()
    {
        QTest::addColumn<bool>("viaCloseButton");
        QTest::newRow("close button") << true;
        QTest::newRow("click outside") << false;
    }
    void cvDialogClosesWithNone()
    {
        QFETCH(bool, viaCloseButton);
        Window w;
        auto* body = new QLabel(QStringLiteral("内容"));
        // Two levels of "nothing": an empty optional means the dialog is still open, while an
        // invalid QVariant inside it means the dialog closed without a value.
        std::optional<QVariant> result;
        const QString title = QString::fromUtf8("设置");
        // The captures live in the lambda object and not in the coroutine frame, so the lambda
        // must stay a named local for as long as the coroutine can resume.
        auto task = [&]() -> QCoro::Task<> { result = co_await showCvDialog(w.context, title, mi::settings, body); };
        // A QCoro task starts running at once and stops at its first real wait, so the dialog can
        // be looked up on the next line without spinning the event loop.
        auto running = task();
        auto* dialog = w.root.findChild<OverlayDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QVERIFY(uitest::hasText(dialog, QStringLiteral("设置")));
        if (viaCloseButton) {
            uitest::click(uitest::button(dialog, QStringLiteral("关闭")));
        } else {
            // The point (8, 8) is near the dialog's top left corner, far from the centred box, so
            // it counts as a click outside.
            QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        }
        QTRY_VERIFY(result.has_value());
        QVERIFY(!result->isValid());
        // The widget may be deleted a little later than the result is delivered, so its removal
        // from the root is polled too.
        QTRY_VERIFY(!w.root.findChild<OverlayDialog*>());
    }

    void cvDialogGivesTheBodysValue()
    {
        Window w;
        auto* body = new QWidget;
        auto* ok = new QPushButton(QStringLiteral("好"), body);
        // A layout built with a widget as its parent installs itself on that widget, which is why
        // body->layout() is valid on the next line.
        new QVBoxLayout(body);
        body->layout()->addWidget(ok);
        // The button knows only the body. OverlayDialog::of finds the dialog around it, and
        // closeWith hands 7 to the waiting coroutine as a QVariant. With body as the context
        // object, the connection ends when the body is destroyed.
        QObject::connect(ok, &QPushButton::clicked, body, [body] { OverlayDialog::of(body)->closeWith(7); });
        std::optional<QVariant> result;
        const QString title = QString::fromUtf8("关于");
        auto task = [&]() -> QCoro::Task<> { result = co_await showCvDialog(w.context, title, mi::info, body); };
        auto running = task();
        QTRY_VERIFY(ok->isVisible());
        // A click inside the box does not close it.
        auto* dialog = w.root.findChild<OverlayDialog*>();
        // QTest sends the event straight to the widget it is given, not to the child under the
        // point. So the dialog itself gets a press inside its box and must tell it from one
        // outside.
        QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, dialog->box()->geometry().center());
        QVERIFY(!result);
        uitest::click(ok);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->toInt(), 7);
    }

    void tallBodyScrollsUnderAFixedHeader()
    {
        Window w;
        auto* body = new QWidget;
        // Far taller than the 720 px window, so the body cannot fit and has to scroll.
        body->setMinimumHeight(2000);
        auto task = showCvDialog(w.context, QStringLiteral("充值 / 钱包"), mi::account_balance_wallet, body, 560);
        auto* dialog = w.root.findChild<OverlayDialog*>();
        QTRY_VERIFY(dialog->isVisible());
        auto* box = qobject_cast<CvDialogBox*>(dialog->box());
        QVERIFY(box);
        // 90 % of the window height: 720 * 0.9 = 648, so the box may be at most 648 px tall
        // although its body asks for 2000.
        QVERIFY(box->boxRect().height() <= int(720 * 0.9));
        QCOMPARE(box->boxRect().width(), 560);
        auto* scroll = box->findChild<QScrollArea*>();
        // A maximum above 0 means the content is taller than the viewport. Together with the
        // height limit this shows that the body scrolls and was not squeezed or cut off.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(box->closeButton()->isVisible());
        // mapTo gives the button's place in the dialog's coordinates. A positive y shows that the
        // header was not pushed off the top by the tall body.
        QVERIFY(box->closeButton()->mapTo(dialog, QPoint(0, 0)).y() > 0);
        // The test does not wait for an answer, so it closes the dialog itself while the root is
        // still alive.
        dialog->dismiss();
    }

    void narrowWindowGivesTheBoxTheWidthLessInsets()
    {
        QWidget root;
        // Too narrow for the box's usual width, so the insets decide. A Window cannot be used here
        // because it is always 1280 px wide.
        root.resize(400, 600);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto task = showCvDialog(ScreenContext{nullptr, nullptr, &root, std::nullopt}, QStringLiteral("设置"),
                                 mi::settings, new QLabel(QStringLiteral("x")));
        auto* dialog = root.findChild<OverlayDialog*>();
        QTRY_VERIFY(dialog->isVisible());
        // The insets take 56 px in all, which leaves 400 - 56 = 344 for the box.
        QCOMPARE(qobject_cast<CvDialogBox*>(dialog->box())->boxRect().width(), 400 - 56);
        dialog->dismiss();
    }

    void alertDialogAnswers_data()
    {
        // The index of the action to press, in the order the actions are passed.
        QTest::addColumn<int>("press");  // -1: click outside
        QTest::addColumn<int>("expected");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("second") << 1 << 1;
        QTest::newRow("outside") << -1 << -1;
    }
    void alertDialogAnswers()
    {
        QFETCH(int, press);
        QFETCH(int, expected);
        Window w;
        // The outer optional is set once the coroutine ends; the inner one holds the index of the
        // pressed action, or nothing when the dialog was dismissed. value_or(-1) below turns that
        // nothing into the -1 of the "outside" row.
        std::optional<std::optional<int>> result;
        const QList<AlertDialog::Action> actions{{QString::fromUtf8("再等等")},
                                                 {QString::fromUtf8("取消任务"), AlertDialog::ActionStyle::Filled}};
        const QString title = QString::fromUtf8("标题");
        const QString content = QString::fromUtf8("内容");
        auto task = [&]() -> QCoro::Task<> { result = co_await AlertDialog::show(w.context, title, content, actions); };
        auto running = task();
        auto* dialog = w.root.findChild<OverlayDialog*>();
        QTRY_VERIFY(dialog->isVisible());
        if (press < 0) {
            // A point by the left edge and 20 px above the bottom of the 720 px window, clear of
            // the centred box.
            QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(4, 700));
        } else {
            uitest::click(uitest::button(dialog, press == 0 ? QStringLiteral("再等等") : QStringLiteral("取消任务")));
        }
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->value_or(-1), expected);
    }

    void noticeShowsAndHides()
    {
        Window w;
        showNotice(w.context, QStringLiteral("已是最新版本"), 300);
        QVERIFY(NoticeOverlay::current(&w.root));
        QCOMPARE(NoticeOverlay::current(&w.root)->text(), QStringLiteral("已是最新版本"));
        // A second notice must replace the first while that one is still up: there may be only one
        // overlay under the root, and it carries the new text.
        showNotice(w.context, QStringLiteral("第二条"), 300);
        QCOMPARE(w.root.findChildren<NoticeOverlay*>().size(), 1);
        QCOMPARE(NoticeOverlay::current(&w.root)->text(), QStringLiteral("第二条"));
        // Nothing is clicked here, so the notice has to go away by itself within the time
        // QTRY_VERIFY keeps polling.
        QTRY_VERIFY(!NoticeOverlay::current(&w.root));
    }

    // Near the top edge, inside the border and clear of the text.
    void sharedWidgetsDrawTheirFill_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("notice") << "notice" << CorvantaTheme::onSurface();
        QTest::newRow("chip") << "chip" << CorvantaTheme::surface();
        QTest::newRow("chosen chip") << "chosen chip" << CorvantaTheme::primaryContainer();
        QTest::newRow("chosen option") << "chosen option" << CorvantaTheme::primaryContainer();
        QTest::newRow("second dialog action") << "tonal action" << CorvantaTheme::primaryContainer();
    }
    void sharedWidgetsDrawTheirFill()
    {
        QFETCH(QString, widget);
        QFETCH(QColor, fill);
        Window w;
        QWidget* shown = nullptr;
        if (widget == QLatin1String("notice")) {
            showNotice(w.context, QStringLiteral("已保存"), 5000);
            shown = NoticeOverlay::current(&w.root);
        } else if (widget.endsWith(QLatin1String("chip"))) {
            // Serves both chip rows: "chip" and "chosen chip" end alike, and the prefix decides
            // whether the chip is built as selected.
            shown = new ChoiceChip(QStringLiteral("1.5x"), widget.startsWith(QLatin1String("chosen")), &w.root);
        } else if (widget == QLatin1String("chosen option")) {
            // Each option pairs a value with a label. Selection goes by the value "b", while the
            // chip is looked up by its label "16:9", so the row also checks that the two belong
            // together.
            auto* chips = new ChoiceChips({{"a", "9:16"}, {"b", "16:9"}}, {}, &w.root);
            chips->setSelected(QStringLiteral("b"));
            shown = chips->chip(QStringLiteral("16:9"));
        } else {
            auto* card = new DialogCard(QStringLiteral("选择音色"), &w.root);
            // The returned button sits inside the card, so the widget that is grabbed is not the
            // one that hangs on the root. The loop below deals with that.
            shown = card->addAction(QStringLiteral("男声"), DialogCard::ActionStyle::Tonal);
        }
        QVERIFY(shown);
        // The widget hung on the root is shown at its own size.
        QWidget* top = shown;
        // Climbs from the grabbed widget to the direct child of the root. It ends because the
        // widgets of all branches are descendants of the root; a notice or chip that hangs on it
        // directly needs no step.
        while (top->parentWidget() != &w.root) {
            top = top->parentWidget();
        }
        top->adjustSize();
        top->show();
        // Waits for a real width as well as visibility, because the sample point is taken from the
        // middle of the width.
        QTRY_VERIFY(shown->isVisible() && shown->width() > 20);
        // Widget coordinates serve as image coordinates here, which holds at a device pixel ratio
        // of 1. Row 4 lies below the border and above the text.
        QCOMPARE(shown->grab().toImage().pixelColor(shown->width() / 2, 4), fill);
    }

    // Chips have corners of radius 10: a point 4 in from both edges of the corner is inside
    // the chip (with a radius of 15 it would be outside).
    void chipCornersHaveRadiusTen()
    {
        Window w;
        auto* chip = new ChoiceChip(QStringLiteral("1.5x"), true, &w.root);
        chip->adjustSize();
        chip->show();
        QTRY_VERIFY(chip->isVisible() && chip->width() > 20);
        const QImage shown = chip->grab().toImage();
        const QColor fill = CorvantaTheme::primaryContainer();
        QCOMPARE(shown.pixelColor(chip->width() / 2, 4), fill);
        // With radius 10 the arc's centre is at (10, 10), so this point is 6 px away on both axes,
        // about 8.5 px in all, and within the radius.
        QCOMPARE(shown.pixelColor(4, 4), fill);
        // The last pixel is at width - 1, so width - 5 is again 4 px in from the edge, and
        // likewise for the height.
        QCOMPARE(shown.pixelColor(chip->width() - 5, chip->height() - 5), fill);
        // The outermost corner is about 14 px from the arc's centre, so it must stay unfilled; a
        // square chip would fail here.
        QVERIFY(shown.pixelColor(0, 0) != fill);
    }

    void captionsAreBold()
    {
        Window w;
        auto* caption = new QLabel(QStringLiteral("画面比例"), &w.root);
        CorvantaTheme::setTextRole(caption, CorvantaTheme::TextRole::Strong);
        caption->show();
        QTRY_VERIFY(caption->isVisible());
        // Reads the weight from the matched font, so the check covers what is drawn and not only
        // what the role asked for.
        QCOMPARE(QFontInfo(caption->font()).weight(), int(QFont::Bold));
    }

    void redirectTable_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("go");
        QTest::addColumn<QString>("expected");
        // Signed out, every location leads to the login page, known or not.
        QTest::newRow("signed out, module") << false << "/history"
                                            << "/login";
        QTest::newRow("signed out, home") << false << "/"
                                          << "/login";
        QTest::newRow("signed out, login") << false << "/login"
                                           << "/login";
        QTest::newRow("signed out, unknown") << false << "/nowhere"
                                             << "/login";
        QTest::newRow("signed in, login") << true << "/login"
                                          << "/";
        // This path is sent home like the login page, but without a draft to carry along.
        QTest::newRow("signed in, more") << true << "/more"
                                         << "/";
        // A draft that is not empty moves from home to the /ugc page and is encoded again on the
        // way, so the space comes out as %20.
        QTest::newRow("signed in, draft on home") << true << "/?draft=a b"
                                                  << "/ugc?draft=a%20b";
        // The encoded ampersand must survive decoding and encoding. Written out bare, it would end
        // the draft at "x" and start a new parameter.
        QTest::newRow("signed in, draft with ampersand") << true << "/?draft=x%26y"
                                                         << "/ugc?draft=x%26y";
        // An empty draft counts as none, so there is nothing to move and the location stays as it
        // was given.
        QTest::newRow("signed in, empty draft") << true << "/?draft="
                                                << "/?draft=";
        QTest::newRow("signed in, module with draft") << true << "/txt2img?draft=t1"
                                                      << "/txt2img?draft=t1";
        // The router leaves unknown paths alone for a signed-in user; it does not send them home.
        QTest::newRow("signed in, unknown") << true << "/nowhere"
                                            << "/nowhere";
    }
    void redirectTable()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, go);
        QFETCH(QString, expected);
        AppRouter router([signedIn] { return signedIn; });
        // The redirect applies to the starting location too, before the first go().
        QCOMPARE(router.location(), signedIn ? QStringLiteral("/") : QStringLiteral("/login"));
        router.go(go);
        QCOMPARE(router.location(), expected);
    }

    void refreshFollowsTheSignedInState()
    {
        bool signedIn = false;
        // Captured by reference, unlike in the table test, so that the router sees the changes
        // made to signedIn below.
        AppRouter router([&signedIn] { return signedIn; });
        router.go(QStringLiteral("/history"));
        QCOMPARE(router.location(), QStringLiteral("/login"));
        signedIn = true;
        // The router does not watch the flag. A change takes effect only when refresh() runs the
        // redirect again for the current location.
        router.refresh();
        // No return address: the user lands on "/".
        QCOMPARE(router.location(), QStringLiteral("/"));
        router.go(QStringLiteral("/lipsync"));
        signedIn = false;
        router.refresh();
        QCOMPARE(router.location(), QStringLiteral("/login"));
    }

    void pageKeys_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("key");
        QTest::newRow("no draft") << "/txt2img"
                                  << "txt2img-default";
        // A draft that is present but empty shares its key with no draft at all, so both locations
        // mean the same page.
        QTest::newRow("empty draft") << "/txt2img?draft="
                                     << "txt2img-default";
        QTest::newRow("draft") << "/txt2img?draft=abc"
                               << "txt2img-abc";
        // The key holds the decoded draft, so %20 in the location becomes a space.
        QTest::newRow("seedance") << "/img2video-seedance?draft=a%20b"
                                  << "img2video-seedance-a b";
        // Here, and for home, the key is the path itself, without a "-default" ending.
        QTest::newRow("history") << "/history"
                                 << "/history";
        QTest::newRow("home") << "/"
                              << "/";
    }
    void pageKeys()
    {
        QFETCH(QString, location);
        QFETCH(QString, key);
        AppRouter router([] { return true; });
        router.go(location);
        const auto* route = AppRoutes::match(router.path());
        // match returns a pointer that is dereferenced next, so an unmatched path has to stop the
        // test here.
        QVERIFY(route);
        QCOMPARE(AppRoutes::pageKey(*route, router.draft()), key);
    }

    void headerBackGoesHomeFromAModulePage_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("expected");
        QTest::newRow("module page") << "/txt2img?draft=t"
                                     << "/";
        QTest::newRow("home stays") << "/"
                                    << "/";
    }
    void headerBackGoesHomeFromAModulePage()
    {
        QFETCH(QString, from);
        QFETCH(QString, expected);
        ProviderContainer container;
        auto router = std::make_shared<AppRouter>([] { return true; });
        // Code that reads the router from the container must get the same object as code that
        // takes it from the context.
        container.overrideWithValue(routerProvider, router);
        // Declared after the container and the router, so the root and the header it owns are
        // destroyed before the objects the header uses.
        QWidget root;
        const ScreenContext context{&container, router.get(), &root, std::nullopt};
        auto* header = new ModulePageHeader(context, QStringLiteral("文生图"), QString(), nullptr, nullptr, &root);
        router->go(from);
        int changes = 0;
        // Connected after go(), so only changes caused by the click are counted.
        connect(router.get(), &AppRouter::locationChanged, this, [&changes] { ++changes; });
        uitest::click(header->backButton());
        QCOMPARE(router->location(), expected);
        // Going back from home must not announce a change at all. Comparing the location alone
        // would miss a needless signal.
        QCOMPARE(changes, from == QLatin1String("/") ? 0 : 1);
        QCOMPARE(header->backButton()->toolTip(), QStringLiteral("返回全部模块"));
    }

    void headerWithoutSubtitleLeavesNoGap()
    {
        ModulePageHeader plain(ScreenContext{}, QStringLiteral("标题"));
        ModulePageHeader withSub(ScreenContext{}, QStringLiteral("标题"), QStringLiteral("副标题"));
        QVERIFY(plain.sizeHint().height() < withSub.sizeHint().height());
        // Without a subtitle the header is as tall as the taller of title and back button. Spacing
        // kept for an absent subtitle would add to that and fail.
        QCOMPARE(plain.sizeHint().height(),
                 plain.findChild<QLabel*>(QStringLiteral("cvPageTitle"))->sizeHint().height() >
                         plain.backButton()->sizeHint().height()
                     ? plain.findChild<QLabel*>(QStringLiteral("cvPageTitle"))->sizeHint().height()
                     : plain.backButton()->sizeHint().height());
    }

    void paragraphLinesStandTheirLineHeightApart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<int>("pixelSize");
        QTest::newRow("body text") << "body" << 1.45 << 14;
        QTest::newRow("error line") << "error" << 1.35 << 14;
        QTest::newRow("login error line") << "signInError" << 1.35 << 14;
        QTest::newRow("page subtitle") << "subtitle" << 1.4 << 13;
    }
    void paragraphLinesStandTheirLineHeightApart()
    {
        QFETCH(QString, kind);
        QFETCH(qreal, factor);
        QFETCH(int, pixelSize);
        // The tags are part of the text on purpose: they have to be shown as typed and not turned
        // into bold.
        const QString text =
            QStringLiteral("先填素材并生成融合图，再自由添加分镜 <b>脚本</b> 与首帧，各段有视频后即可合并成片。");
        QWidget root;
        // Owns the header, and with it the label, in the subtitle case. In the other cases the
        // root owns the label.
        std::unique_ptr<ModulePageHeader> header;
        ParagraphLabel* label = nullptr;
        if (kind == QLatin1String("subtitle")) {
            header = std::make_unique<ModulePageHeader>(ScreenContext{}, QStringLiteral("标题"), text);
            label = header->findChild<ParagraphLabel*>(QStringLiteral("cvPageSubtitle"));
        } else if (kind == QLatin1String("body")) {
            label = new ParagraphLabel(text, &root);
        } else {
            auto* line = new ErrorLine(&root, kind == QLatin1String("error") ? CorvantaTheme::TextRole::Error
                                                                             : CorvantaTheme::TextRole::SignInError);
            line->showError(text);
            label = line;
        }
        QVERIFY(label);
        QCOMPARE(QFontInfo(label->font()).pixelSize(), pixelSize);
        // The text stays as it was given, markup and all.
        QCOMPARE(label->text(), text);
        QVERIFY(label->hasHeightForWidth());
        const QFontMetrics metrics(label->font());
        // At 60 % of the single-line length the text needs exactly two lines. The tags count
        // towards the length because they are drawn as plain characters.
        const int width = metrics.horizontalAdvance(text) * 6 / 10;
        const qreal step = pixelSize * factor;
        // The height is rounded up once for the whole block, not per line. Body text: 14 * 1.45 =
        // 20.3 a line, so two lines give 40.6 and thus 41; rounding each line would give 42.
        QCOMPARE(label->heightForWidth(width), qCeil(2 * step));
        // Twice the single-line length leaves room to spare, so one line remains: 21 px for body
        // text.
        QCOMPARE(label->heightForWidth(metrics.horizontalAdvance(text) * 2), qCeil(step));
        // Narrower than a plain label would set the same two lines.
        QVERIFY2(qCeil(2 * step) != 2 * metrics.lineSpacing(), qPrintable(QString::number(metrics.lineSpacing())));
        // Painted at the width that was just measured, so that the line breaks in the picture are
        // those behind the computed height.
        label->resize(width, label->heightForWidth(width));
        QImage shot(label->size(), QImage::Format_ARGB32);
        shot.fill(Qt::white);
        label->render(&shot);
        // Ink on both lines, and no third line.
        auto inkIn = [&shot](int top, int bottom) {
            // The range is clamped to the image, since pixel() may not be asked for rows outside
            // it.
            for (int y = qMax(0, top); y < qMin(shot.height(), bottom); ++y) {
                for (int x = 0; x < shot.width(); ++x) {
                    // Dark enough to be text on the white ground; the pale edges of antialiased
                    // glyphs do not count.
                    if (qGray(shot.pixel(x, y)) < 160) {
                        return true;
                    }
                }
            }
            return false;
        };
        QVERIFY(inkIn(0, int(step)));
        // The second band starts where the first ends. For body text the bands are rows 0 to 19
        // and 20 to 39.
        QVERIFY(inkIn(int(step), int(2 * step)));
    }

    void errorLinesHaveTheirColours_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("module page") << false << QColor(0xDC, 0x26, 0x26);
        QTest::newRow("login card") << true << QColor(0xF4, 0x43, 0x36);
    }
    void errorLinesHaveTheirColours()
    {
        QFETCH(bool, signIn);
        QFETCH(QColor, colour);
        Window window;
        auto* line =
            new ErrorLine(&window.root, signIn ? CorvantaTheme::TextRole::SignInError : CorvantaTheme::TextRole::Error);
        // There is no call to show() in this test: showError itself has to make the line visible,
        // which is checked below.
        line->showError(QStringLiteral("邮箱或密码错误，请重试。"));
        line->adjustSize();
        QTRY_VERIFY(line->isVisible());
        // Reads the colour through the label's own foreground role, which is the palette entry its
        // text is drawn with.
        QCOMPARE(line->palette().color(line->foregroundRole()), colour);
    }

    // A look changed while its widget is hidden is the one it shows when it comes back.
    void textRoleChangedWhileHiddenShowsOnReturn_data()
    {
        QTest::addColumn<bool>("hideParent");
        QTest::newRow("label hidden") << false;
        QTest::newRow("parent hidden") << true;
    }
    void textRoleChangedWhileHiddenShowsOnReturn()
    {
        QFETCH(bool, hideParent);
        Window window;
        auto* box = new QWidget(&window.root);
        auto* label = new QLabel(QStringLiteral("提示"), box);
        CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Muted);
        box->show();
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->palette().color(label->foregroundRole()), CorvantaTheme::muted());
        // Either the label itself or its parent is hidden. In the second case the label gets no
        // hide() of its own yet is still off screen, and both must behave alike.
        QWidget* hidden = hideParent ? box : static_cast<QWidget*>(label);
        hidden->hide();
        // Set while nothing is on screen, so the new role must not depend on the widget being
        // visible when it changes.
        CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Error);
        hidden->show();
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->palette().color(label->foregroundRole()), CorvantaTheme::error());
        // Going back to the plain role on a visible label has to drop the error colour at once, so
        // this is compared without polling.
        CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Plain);
        QCOMPARE(label->palette().color(label->foregroundRole()), CorvantaTheme::onSurface());
    }

    void selectableParagraphCopiesWhatIsSelected()
    {
        Window window;
        const QString text = QStringLiteral("接口：http://127.0.0.1:8100/api/v1/auth/login\n无法连接服务器");
        auto* line = new ErrorLine(&window.root);
        line->showError(text);
        // The height is taken for the same 600 px width, so the text is not clipped.
        line->setGeometry(10, 10, 600, line->heightForWidth(600));
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->text(), text);
        // A drag across the first line from its start selects a part of it.
        const int y = int(line->lineStep() / 2);
        // The width of the leading part that is to be selected, so the drag ends exactly on a
        // character boundary.
        const int right = QFontMetrics(line->font()).horizontalAdvance(QStringLiteral("接口：http"));
        // Keyboard focus needs an active window, and the copy shortcut below depends on that
        // focus.
        window.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        QTest::mousePress(line, Qt::LeftButton, Qt::NoModifier, QPoint(0, y));
        // A stop halfway makes this a real drag; the selection has to grow with the second move.
        QTest::mouseMove(line, QPoint(right / 2, y));
        QTest::mouseMove(line, QPoint(right, y));
        QTest::mouseRelease(line, Qt::LeftButton, Qt::NoModifier, QPoint(right, y));
        QCOMPARE(line->selection(), QStringLiteral("接口：http"));
        QCOMPARE(line->text(), text);
        QTRY_VERIFY(line->hasFocus());
        // Emptied first, so that text left over from earlier cannot make the next comparison pass.
        QGuiApplication::clipboard()->clear();
        QTest::keySequence(line, QKeySequence::Copy);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("接口：http"));
        // The selection is drawn in the highlight colour, and only over the selected part.
        QImage shot(line->size(), QImage::Format_ARGB32);
        shot.fill(Qt::white);
        line->render(&shot);
        const QColor highlight = line->palette().color(QPalette::Highlight);
        // Counts pixels of exactly the highlight colour along the middle row of the first line,
        // from "from" up to but not including "to".
        auto highlighted = [&](int from, int to) {
            int count = 0;
            for (int x = from; x < to; ++x) {
                count += shot.pixelColor(x, y) == highlight;
            }
            return count;
        };
        // The glyphs cover part of the highlight, so only more than a third of the width is asked
        // for.
        QVERIFY2(highlighted(0, right) > right / 3, qPrintable(QString::number(highlighted(0, right))));
        // Starts 4 px past the end of the selection, to leave some room at its edge.
        QCOMPARE(highlighted(right + 4, shot.width()), 0);

        // The context menu copies the whole text once all of it is selected.
        QTest::keySequence(line, QKeySequence::SelectAll);
        QCOMPARE(line->selection(), text);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, y), line->mapToGlobal(QPoint(5, y)));
        QApplication::sendEvent(line, &menuEvent);
        QMenu* menu = nullptr;
        // The menu is looked up as a child of the line and polled until it shows; the assignment
        // keeps the pointer for the steps below.
        QTRY_VERIFY((menu = line->findChild<QMenu*>()) && menu->isVisible());
        QAction* copy = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("复制")) {
                copy = action;
            }
        }
        QVERIFY(copy && copy->isEnabled());
        // Triggered directly, so the check covers what the action does, not where the menu places
        // it.
        copy->trigger();
        menu->close();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);

        // A line that is not selectable leaves the mouse to what lies under it.
        auto* body = new ParagraphLabel(QStringLiteral("只读正文"), &window.root);
        body->setGeometry(10, 200, 300, 40);
        body->show();
        // Built by hand because the test reads the accepted flag afterwards, which the QTest mouse
        // helpers do not hand back.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), body->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(body, &press);
        QVERIFY(!press.isAccepted());
        QVERIFY(body->selection().isEmpty());
    }

    void revealAsksTheFileManager_data()
    {
        QTest::addColumn<QString>("target");  // relative to a temporary folder
        QTest::addColumn<QString>("expected");
        // The spaces belong to the input: a path is to be trimmed before it is looked up.
        QTest::newRow("file") << "  clip.mp4  "
                              << "items:clip.mp4";
        // When the file is gone but its folder exists, the folder is opened instead. Nothing after
        // the colon stands for the temporary folder itself.
        QTest::newRow("deleted file") << "gone.mp4"
                                      << "folders:";
        QTest::newRow("folder") << "sub"
                                << "folders:sub";
        // Neither the file nor its folder exists, so there is nothing to show and the file manager
        // must not be called.
        QTest::newRow("missing folder") << "nope/gone.mp4"
                                        << "";
        QTest::newRow("blank") << "   "
                               << "";
    }
    void revealAsksTheFileManager()
    {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        QFile f(dir.filePath(QStringLiteral("clip.mp4")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        FakeFileManager fm;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Fails when another process already owns the name, so the test needs a session bus on
        // which it is free.
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        // Exports only the slots marked Q_SCRIPTABLE, under the interface name given in the class
        // info.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fm,
                                   QDBusConnection::ExportScriptableSlots));
        // A fallback that fails would show up as a failure here.
        PathRevealer::overrideFolderOpenerForTesting(QStringLiteral("/nonexistent/opener"));
        const QString path = target.trimmed().isEmpty() ? target : dir.path() + '/' + target.trimmed();
        // Spaces are put around each path that is not blank, so trimming is tried in all those
        // rows. The blank row is passed as it is.
        testing::await(
            revealLocalPath(target.trimmed().isEmpty() ? target : QStringLiteral("  ") + path + QStringLiteral(" ")));
        // Taken off the bus before the checks: a failed check returns at once, and the name would
        // then still be registered when the next row starts.
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        PathRevealer::overrideFolderOpenerForTesting(std::nullopt);
        if (expected.isEmpty()) {
            QVERIFY(fm.calls.isEmpty());
            return;
        }
        QCOMPARE(fm.calls.size(), 1);
        // Splits at the first colon: "items:clip.mp4" gives "items" and "clip.mp4", while
        // "folders:" gives "folders" and an empty path.
        const QString kind = expected.section(':', 0, 0);
        const QString rel = expected.section(':', 1);
        // Compared in encoded form, the way URIs travel over the bus.
        const QString want =
            QUrl::fromLocalFile(rel.isEmpty() ? dir.path() : dir.path() + '/' + rel).toString(QUrl::FullyEncoded);
        QCOMPARE(fm.calls.first(), kind + ':' + want);
    }

    void pathLineShowsTheFailureMessageAlone()
    {
        Window w;
        QTemporaryDir dir;
        // An opener that does not exist makes opening fail, and that failure is what the line has
        // to report.
        PathRevealer::overrideFolderOpenerForTesting(QStringLiteral("/nonexistent/opener"));
        auto* line = new LocalPathLine(w.context, dir.path(), std::nullopt, 12, &w.root);
        line->resize(600, 30);
        line->show();
        QCOMPARE(line->shownText(), dir.path());
        uitest::click(line->openButton());
        QTRY_VERIFY(NoticeOverlay::current(&w.root));
        const QString text = NoticeOverlay::current(&w.root)->text();
        // The prefix is 7 characters long, so a longer text means that a reason follows it.
        QVERIFY2(text.startsWith(QStringLiteral("无法打开路径：")) && text.size() > 7, qPrintable(text));
        // The reason has to be readable by itself, without the name of an exception type in front.
        QVERIFY(!text.contains(QStringLiteral("Exception")));
        PathRevealer::overrideFolderOpenerForTesting(std::nullopt);
    }

    void pathLineShowsItsPrefix()
    {
        LocalPathLine line(ScreenContext{}, QStringLiteral("/tmp/a.png"), QStringLiteral("本地："), 11);
        QCOMPARE(line.shownText(), QStringLiteral("本地：/tmp/a.png"));
    }
    // A shadow's ends do not depend on the box's length, its middle is the same all along,
    // and it fades out within its reach: true for a short box and for a long one alike.
    void shadowIsTheSameAlongAnEdge()
    {
        // The first shadow falls straight down; the second is also shifted sideways, so left and
        // right differ and a mirrored corner would be noticed.
        const QList<CorvantaTheme::Shadow> shadows{{QColor(0, 0, 0, 220), QPointF(0, 6), 20},
                                                   {QColor(20, 40, 60, 120), QPointF(3, 2), 6}};
        const QMargins reach = ShadowPainter::extent(shadows);
        const auto shadowOf = [&](QSize box, bool underOpaqueBox = false) {
            // The image is the box plus the reach on each side, so anything painted beyond the
            // stated reach would be cut off.
            QImage image(box + QSize(reach.left() + reach.right(), reach.top() + reach.bottom()),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            const QRectF area(QPointF(reach.left(), reach.top()), QSizeF(box));
            ShadowPainter::paint(painter, area, 16, shadows, underOpaqueBox);
            if (underOpaqueBox) {
                // Same path, same antialiasing and same colour as for the covered image at the
                // end; otherwise the rim pixels could not match exactly.
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(area, 16, 16);
                painter.fillPath(path, Qt::white);
            }
            return image;
        };
        const QImage shortBox = shadowOf(QSize(140, 110));
        const QImage longBox = shadowOf(QSize(1300, 700));
        const int h = shortBox.height() / 2;
        const int w = shortBox.width() / 2;
        // How far the right and bottom parts move between the two boxes: 1300 - 140 = 1160 across
        // and 700 - 110 = 590 down.
        const int dx = longBox.width() - shortBox.width();
        const int dy = longBox.height() - shortBox.height();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Compares one pixel of the short image with one of the long image. Each quarter
                // of the short image is laid on the matching corner of the long one, shifted by dx
                // or dy where that corner lies right or below.
                const auto same = [&](int sx, int sy, int lx, int ly) {
                    return shortBox.pixel(sx, sy) == longBox.pixel(lx, ly);
                };
                QVERIFY2(same(x, y, x, y), qPrintable(QString("top left %1,%2").arg(x).arg(y)));
                const int rx = shortBox.width() - 1 - x;
                const int by = shortBox.height() - 1 - y;
                QVERIFY2(same(rx, by, rx + dx, by + dy), qPrintable(QString("bottom right %1,%2").arg(x).arg(y)));
                QVERIFY2(same(rx, y, rx + dx, y), qPrintable(QString("top right %1,%2").arg(x).arg(y)));
                QVERIFY2(same(x, by, x, by + dy), qPrintable(QString("bottom left %1,%2").arg(x).arg(y)));
            }
        }
        // Six rows below the box's lower edge: the top reach, the 700 px box, then 6.
        const int below = reach.top() + 700 + 6;
        // Samples every 37th column between the two corner parts, just below the box and in the
        // last row of the image.
        for (int x = w; x < longBox.width() - w; x += 37) {
            QCOMPARE(longBox.pixel(x, below), longBox.pixel(w, below));
            QCOMPARE(longBox.pixel(x, longBox.height() - 1), longBox.pixel(w, longBox.height() - 1));
        }
        // Makes sure there is a shadow at all. Two fully transparent images would pass every
        // comparison above.
        QVERIFY(qAlpha(longBox.pixel(longBox.width() / 2, below)) > 60);
        // In the outermost row the shadow must have faded to less than half its strength near the
        // box.
        QVERIFY(qAlpha(longBox.pixel(longBox.width() / 2, longBox.height() - 1)) <
                qAlpha(longBox.pixel(longBox.width() / 2, below)) / 2);
        QCOMPARE(qAlpha(longBox.pixel(0, 0)), 0);

        // Under an opaque box, leaving out what the box covers changes no pixel.
        QImage covered = longBox;
        {
            // Kept in a scope of its own so that the painter has finished before the image is
            // read.
            QPainter painter(&covered);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addRoundedRect(QRectF(QPointF(reach.left(), reach.top()), QSizeF(1300, 700)), 16, 16);
            painter.fillPath(path, Qt::white);
        }
        // The box's antialiased rim lets some shadow through, so the shortened painting must still
        // draw beneath those pixels. An exact match shows that it does.
        QCOMPARE(shadowOf(QSize(1300, 700), true), covered);
    }
};

// Supplies main() with the application object. The classes with Q_OBJECT are defined in a .cpp, so
// their moc output has to be included after them or they would not link.
QTEST_MAIN(TestUiFrame)
#include "test_ui_frame.moc"
