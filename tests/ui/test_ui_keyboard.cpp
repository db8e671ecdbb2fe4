// The app driven by the keyboard alone, hosted in the engine's view against the fake cloud:
// the Tab walk of every page and framed dialog, where each dialog puts the keyboard first,
// and Enter and Space on the focused control.

#include "../screens/history_fixtures.h"
#include "../screens/signed_in_app.h"
#include "features/auth/login_screen.h"
#include "features/more/module_card.h"
#include "features/shell/app_shell.h"
#include "features/shell/rail_tile.h"
#include "support/fake_url_launcher_service.h"
#include "widgets/overlay_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTest>

using testing::FakeAnswer;

namespace {

const QStringList kRail{"全部",   "UGC视频",  "模特试衣", "AI识图", "图生图", "文生图", "图生视频", "Seedance",
                        "对口型", "视频合并", "历史记录", "模版库", "充值",   "设置",   "关于",     "退出登录"};
const QStringList kModuleCards{"UGC视频", "模特试衣", "AI识图", "图生图", "文生图", "图生视频", "图生视频 · Seedance",
                               "对口型",  "视频合并"};

// How a stop reads to a user of a screen reader, or failing that what it says.
QString nameOf(const QWidget* widget)
{
    if (!widget) {
        return QStringLiteral("nothing");
    }
    if (!widget->accessibleName().isEmpty()) {
        return widget->accessibleName();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty()) {
        return button->text();
    }
    if (!widget->toolTip().isEmpty()) {
        return widget->toolTip();
    }
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
}

// The shown control of that name in `root`.
QWidget* shownControl(const QWidget* root, const QString& name)
{
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isVisible() && w->focusPolicy() != Qt::NoFocus && nameOf(w) == name) {
            return w;
        }
    }
    return nullptr;
}

// Whether the widget can be seen where it stands: shown, not scrolled or clipped away, in
// the window.
bool isOnScreen(const QWidget* widget)
{
    if (!widget->isVisible() || widget->visibleRegion().isEmpty()) {
        return false;
    }
    const QWidget* window = widget->window();
    const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return window->rect().intersects(inWindow);
}

// Whether `focused` (a grab of a control holding the keyboard) shows a ring against `idle`
// (the same control without it): the pixels that differ go all the way round the control,
// not a spot or a line. `why` says what was found otherwise.
bool showsRing(const QImage& focusedImage, const QImage& idleImage, QString* why)
{
    const QImage focused = focusedImage.convertToFormat(QImage::Format_RGB32);
    const QImage idle = idleImage.convertToFormat(QImage::Format_RGB32);
    if (focused.size() != idle.size() || focused.isNull()) {
        *why = QStringLiteral("the control changed its size");
        return false;
    }
    const int w = focused.width();
    const int h = focused.height();
    QList<bool> changed(w * h, false);
    QRect box;
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(focused.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(idle.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int d =
                qAbs(qRed(a[x]) - qRed(b[x])) + qAbs(qGreen(a[x]) - qGreen(b[x])) + qAbs(qBlue(a[x]) - qBlue(b[x]));
            if (d > 90) {
                changed[y * w + x] = true;
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    if (box.isEmpty()) {
        *why = QStringLiteral("it looks the same with and without the keyboard");
        return false;
    }
    if (box.width() < w * 6 / 10 || box.height() < h * 6 / 10) {
        *why = QStringLiteral("only %1x%2 of %3x%4 changes").arg(box.width()).arg(box.height()).arg(w).arg(h);
        return false;
    }
    // Along each side of the changed box, past its rounded corners: a changed pixel within a
    // few pixels of the edge at (nearly) every step.
    const int band = qMax(3, int(4 * focused.devicePixelRatio()));
    const int corner = qMin(box.width(), box.height()) / 3;
    const auto along = [&](bool horizontal, bool far) {
        const int from = (horizontal ? box.left() : box.top()) + corner;
        const int to = (horizontal ? box.right() : box.bottom()) - corner;
        int hits = 0;
        for (int i = from; i <= to; ++i) {
            bool hit = false;
            for (int d = 0; d < band && !hit; ++d) {
                const int x = horizontal ? i : (far ? box.right() - d : box.left() + d);
                const int y = horizontal ? (far ? box.bottom() - d : box.top() + d) : i;
                hit = changed[y * w + x];
            }
            hits += hit ? 1 : 0;
        }
        return to < from ? 1.0 : double(hits) / (to - from + 1);
    };
    const double top = along(true, false);
    const double bottom = along(true, true);
    const double left = along(false, false);
    const double right = along(false, true);
    if (qMin(qMin(top, bottom), qMin(left, right)) < 0.85) {
        *why = QStringLiteral("the change does not go round it (top %1, bottom %2, left %3, right %4)")
                   .arg(top, 0, 'f', 2)
                   .arg(bottom, 0, 'f', 2)
                   .arg(left, 0, 'f', 2)
                   .arg(right, 0, 'f', 2);
        return false;
    }
    return true;
}

}  // namespace

class TestUiKeyboard : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::SignedInApp> m_app;

    QWidget* window() const { return m_app->root()->window(); }

    void activate()
    {
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }

    void serveBilling()
    {
        m_app->server().on("GET", "/api/v1/billing/wallet", FakeAnswer::json(Json{{"credits", 12}}));
        m_app->server().on("GET", "/api/v1/billing/transactions", FakeAnswer::json(Json{{"items", Json::array()}}));
        m_app->server().on("GET", "/api/v1/billing/recharge-requests",
                           FakeAnswer::json(Json{{"items", Json::array()}}));
    }

    // Opens the app at `location` ("login": signed out) with the window active.
    void open(const QString& location)
    {
        if (location == QLatin1String("login")) {
            m_app->startSignedOut();
            QTRY_VERIFY(qobject_cast<LoginScreen*>(m_app->app().currentPage()));
        } else {
            m_app->start(location);
            QTRY_COMPARE(m_app->location(), location);
        }
        activate();
    }

    // Tabs round from where the keyboard is until a stop comes back; every stop must be a
    // control on screen (inside the dialog on top, when one is open) that rings itself while
    // it holds the keyboard. Gives the stops in the order reached.
    QList<QWidget*> walk(const QString& shotName)
    {
        QList<QWidget*> stops;
        QList<QPointer<QWidget>> guards;
        QHash<QWidget*, QImage> focusedLook;
        OverlayDialog* dialog = m_app->dialog();
        static QSet<QString> shotKinds;
        QWidget* previous = QApplication::focusWidget();
        for (int i = 0; i < 200; ++i) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : window(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (!now) {
                QTest::qFail(qPrintable(QStringLiteral("Tab after %1 left the keyboard nowhere").arg(nameOf(from))),
                             __FILE__, __LINE__);
                return stops;
            }
            // The one before lets go: it must look different without the keyboard.
            if (previous && focusedLook.contains(previous) && guards.contains(previous)) {
                QString why;
                if (!showsRing(focusedLook.value(previous), previous->grab().toImage(), &why)) {
                    QTest::qFail(qPrintable(QStringLiteral("%1 (%2) shows no focus ring: %3")
                                                .arg(nameOf(previous), previous->metaObject()->className(), why)),
                                 __FILE__, __LINE__);
                    return stops;
                }
            }
            if (!stops.isEmpty() && now == stops.first()) {
                return stops;
            }
            if (stops.contains(now)) {
                QTest::qFail(qPrintable(QStringLiteral("the walk went round without coming back to %1, at %2")
                                            .arg(nameOf(stops.first()), nameOf(now))),
                             __FILE__, __LINE__);
                return stops;
            }
            if (!isOnScreen(now)) {
                const QRect at(now->mapTo(window(), QPoint(0, 0)), now->size());
                QTest::qFail(qPrintable(QStringLiteral("Tab stops on %1 (%2), which is not on screen (at %3,%4 %5x%6, "
                                                       "%7 visible)")
                                            .arg(nameOf(now), now->metaObject()->className())
                                            .arg(at.x())
                                            .arg(at.y())
                                            .arg(at.width())
                                            .arg(at.height())
                                            .arg(now->visibleRegion().boundingRect().height())),
                             __FILE__, __LINE__);
                return stops;
            }
            if (dialog && !dialog->box()->isAncestorOf(now)) {
                QTest::qFail(qPrintable(QStringLiteral("Tab leaves the dialog for %1").arg(nameOf(now))), __FILE__,
                             __LINE__);
                return stops;
            }
            stops << now;
            guards << now;
            focusedLook.insert(now, now->grab().toImage());
            const QString kind = QString::fromLatin1(now->metaObject()->className());
            if (!shotKinds.contains(kind)) {
                shotKinds.insert(kind);
                m_app->screenshot(QStringLiteral("keyboard-") + shotName + QLatin1Char('-') + kind, 0);
            }
            previous = now;
        }
        QTest::qFail("the walk never came back to its first stop", __FILE__, __LINE__);
        return stops;
    }

private Q_SLOTS:
    void init() { m_app = std::make_unique<testing::SignedInApp>(); }
    void cleanup() { m_app.reset(); }

    // Each page and framed dialog: Tab goes round visible controls only, each ringed while
    // it has the keyboard, and reaches every control; a dialog puts the keyboard on its
    // first field, or on its main button when it has none.
    void tabWalk_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("firstFocus");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("reaches");
        QTest::newRow("login") << "login" << QString() << QString() << QStringList()
                               << QStringList{"邮箱", "密码（至少 6 位）", "登录", "没有账号？注册"};
        QTest::newRow("modules") << "/" << QString() << QString() << QStringList() << kRail + kModuleCards;
        // The pages' own controls; with them the rail and the way back.
        const QList<std::pair<const char*, QStringList>> pages{
            {"/ugc",
             {"口播语言", "+ 人物分镜", "示例", "商品名称 *", "商品描述", "融合图要求", "模特图", "产品/场景图",
              "音色文件", "融合图", "从融合图库选择"}},
            {"/tryon", {"模特图", "服装 / 场景图", "开始试衣"}},
            {"/recognize", {"识别图片", "提示词", "从 Prompt 库选用", "开始识图"}},
            {"/img2img", {"9:16", "2K", "选择图片", "画面描述", "开始生成"}},
            {"/txt2img", {"9:16", "2K", "画面描述", "从 Prompt 库选用", "开始生成"}},
            {"/img2video", {"人物分镜", "12s", "选择图片", "镜头 / 画面描述", "备注（可选）", "开始生成"}},
            {"/img2video-seedance", {"Fast", "1080p", "21:9", "生成原生音频（含口型）", "添加", "开始生成"}},
            {"/lipsync", {"人物视频", "音色", "中文", "静音填充（不裁画面）", "口播文案", "开始对口型"}},
            {"/merge", {"添加视频", "开始合并"}},
        };
        for (const auto& [location, controls] : pages) {
            QTest::newRow(location) << location << QString() << QString() << QStringList()
                                    << kRail + QStringList{"返回全部模块"} + controls;
        }
        QTest::newRow("history") << "/history" << QString() << QString() << QStringList()
                                 << kRail + QStringList{"搜索", "新建UGC", "置顶", "复制为新任务", "删除"};
        QTest::newRow("library") << "/library" << QString() << QString() << QStringList()
                                 << kRail + QStringList{"添加模特", "模版库分类"};
        QTest::newRow("settings") << "/"
                                  << "设置"
                                  << "官网" << QStringList{"官网", "关闭"} << QStringList();
        QTest::newRow("about") << "/"
                               << "关于"
                               << "检查更新" << QStringList{"检查更新", AppConfig::webSite(), "关闭"} << QStringList();
        // A yes/no dialog starts on its confirming button.
        QTest::newRow("history delete") << "/history"
                                        << "删除"
                                        << "删除" << QStringList{"删除", "取消"} << QStringList();
        QTest::newRow("billing") << "/"
                                 << "充值"
                                 << "申请积分" << QStringList{"申请积分", "实付金额(元)", "转账参考号", "备注",
                                                              "提交申请", "刷新",         "关闭"}
                                 << QStringList();
    }
    void tabWalk()
    {
        QFETCH(QString, location);
        QFETCH(QString, dialog);
        QFETCH(QString, firstFocus);
        QFETCH(QStringList, order);
        QFETCH(QStringList, reaches);
        serveBilling();
        // A task in the history, so its page has a card.
        testing::storeRecord(testing::historyRecord(QStringLiteral("txt2img-1-000001"), TaskModule::txt2img,
                                                    1'700'000'000'000, QStringLiteral("窗台的猫")),
                             QStringLiteral("a@b.c"));
        open(location);
        if (!dialog.isEmpty()) {
            QAbstractButton* opener = m_app->app().shell()->tile(dialog);
            if (!opener) {
                QTRY_VERIFY((opener = uitest::button(m_app->app().currentPage(), dialog)));
            }
            uitest::click(opener);
            QTRY_VERIFY(m_app->dialog());
            // Where the keyboard is once the dialog shows what it loads.
            QTRY_COMPARE(nameOf(QApplication::focusWidget()), firstFocus);
        }
        // The page is made part by part: the walk starts once its controls are there.
        for (const QString& name : reaches) {
            QTRY_VERIFY2(shownControl(m_app->root(), name), qPrintable(name));
        }
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char('/'));
        const QList<QWidget*> stops = walk(tag);
        if (QTest::currentTestFailed()) {
            return;
        }
        QStringList names;
        for (const QWidget* stop : stops) {
            names << nameOf(stop);
        }
        if (!order.isEmpty()) {
            // From the first focus round: the stop the walk began on comes last.
            QStringList fromFirst = names;
            while (!fromFirst.isEmpty() && fromFirst.first() != firstFocus) {
                fromFirst.append(fromFirst.takeFirst());
            }
            QCOMPARE(fromFirst, order);
        }
        for (const QString& name : reaches) {
            QVERIFY2(names.contains(name),
                     qPrintable(name + QStringLiteral(" not reached; stops: ") + names.join(", ")));
        }
    }

    // Enter, Return and Space act on the focused control as a click does.
    void keysActivateTheFocusedControl_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("then");
        for (const auto& [key, name] : {std::pair{Qt::Key_Return, "return"}, std::pair{Qt::Key_Enter, "enter"},
                                        std::pair{Qt::Key_Space, "space"}}) {
            const QString k = QString::fromLatin1(name);
            QTest::newRow(qPrintable(QStringLiteral("sign in, ") + k)) << "login"
                                                                       << "登录" << int(key) << "login";
            QTest::newRow(qPrintable(QStringLiteral("register, ") + k)) << "login"
                                                                        << "注册并登录" << int(key) << "register";
            QTest::newRow(qPrintable(QStringLiteral("rail tile, ") + k)) << "/"
                                                                         << "文生图" << int(key) << "/txt2img";
            QTest::newRow(qPrintable(QStringLiteral("module card, ") + k))
                << "/"
                << "图生视频 · Seedance" << int(key) << "/img2video-seedance";
            QTest::newRow(qPrintable(QStringLiteral("icon button, ") + k)) << "/txt2img"
                                                                           << "返回全部模块" << int(key) << "/";
            QTest::newRow(qPrintable(QStringLiteral("tappable line, ") + k)) << "/"
                                                                             << "官网" << int(key) << "web";
        }
    }
    void keysActivateTheFocusedControl()
    {
        QFETCH(QString, location);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, then);
        testing::FakeUrlLauncherService launcher;
        m_app->server().on("POST", "/api/v1/auth/login", FakeAnswer::json(Json{{"ok", false}}, 401));
        m_app->server().on("POST", "/api/v1/auth/register", FakeAnswer::json(Json{{"ok", false}}, 401));
        open(location);
        if (then == QLatin1String("register")) {
            uitest::click(uitest::button(m_app->root(), QStringLiteral("没有账号？注册")));
            QTRY_VERIFY(uitest::button(m_app->root(), control));
        }
        if (then == QLatin1String("web")) {
            uitest::click(m_app->app().shell()->tile(QStringLiteral("设置")));
            QTRY_VERIFY(m_app->dialog());
        }
        // Reached by Tab, as the keyboard reaches it.
        for (int i = 0; i < 120 && nameOf(QApplication::focusWidget()) != control; ++i) {
            QWidget* from = QApplication::focusWidget();
            QTest::keyClick(from ? from : window(), Qt::Key_Tab);
        }
        QWidget* focused = QApplication::focusWidget();
        QCOMPARE(nameOf(focused), control);
        QTest::keyClick(focused, Qt::Key(key));
        if (then == QLatin1String("login") || then == QLatin1String("register")) {
            const QString path = QStringLiteral("/api/v1/auth/") + then;
            QTRY_COMPARE(m_app->server().countOf("POST", path), 1);
        } else if (then == QLatin1String("web")) {
            QTRY_COMPARE(launcher.launchedUrls.size(), 1);
            QCOMPARE(launcher.launchedUrls.first(), QUrl(AppConfig::webSite()));
        } else {
            QTRY_COMPARE(m_app->location(), then);
        }
    }
};

QTEST_MAIN(TestUiKeyboard)
#include "test_ui_keyboard.moc"
