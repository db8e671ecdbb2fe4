#include "features/auth/login_screen.h"

#include "services/auth_user_notifier.h"
#include "theme/corvanta_theme.h"
#include "utils/api_errors.h"
#include "widgets/busy_button.h"
#include "widgets/captioned_field.h"
#include "widgets/card_frame.h"
#include "core/background.h"
#include "core/clock.h"
#include "widgets/error_line.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <QtMath>

namespace {
constexpr int kCoverIntervalMs = 5000;
constexpr int kFadeMs = 900;
constexpr int kFadeFrameMs = 45;
constexpr int kCardRadius = 20;

// Reads a bundled image of a known format. Left to itself, QImageReader loads every image
// plugin (SVG among them) to ask whether one of them wants the format, which cost the first
// frame more than decoding.
QImage readBundledImage(const QString& path, const char* format)
{
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The colour wash over the page, on the page colour where no cover shows.
void paintWash(QPainter& p, const QRectF& page)
{
    QLinearGradient wash(0, 0, page.width(), 0);
    wash.setColorAt(0, CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.82));
    wash.setColorAt(0.5, CorvantaTheme::withOpacity(CorvantaTheme::onSurface(), 0.55));
    wash.setColorAt(1, CorvantaTheme::withOpacity(QColor(0x02, 0x84, 0xC7), 0.35));
    p.fillRect(page, wash);
}

// The page colour under the wash, for `part` of a page `width` wide. The wash changes only
// across, so one row of device pixels is made and copied down the part: blending the gradient
// over every pixel of the window took a tenth of the start.
void paintWashAlone(QPainter& p, const QRect& part, int width, qreal ratio)
{
    const int deviceWidth = qCeil(width * ratio);
    QImage row(deviceWidth, 1, QImage::Format_RGB32);
    {
        QPainter rowPainter(&row);
        const QRectF line(0, 0, deviceWidth, 1);
        rowPainter.fillRect(line, CorvantaTheme::onSurface());
        paintWash(rowPainter, line);
    }
    const QRect device =
        QRectF(part.x() * ratio, part.y() * ratio, part.width() * ratio, part.height() * ratio).toAlignedRect();
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    p.drawTiledPixmap(device, QPixmap::fromImage(row), QPoint(device.x(), 0));
    p.restore();
}

// The whole backdrop of a page of `size` device pixels: the cover filling it, centred, under
// the colour wash. Opaque, so drawing it is a plain copy. Thread-safe: covers are prepared
// off the UI thread.
QImage composeBackdrop(const QImage& cover, QSize size, qreal ratio)
{
    if (cover.isNull() || size.isEmpty()) {
        return QImage();
    }
    QImage backdrop(size, QImage::Format_RGB32);
    backdrop.setDevicePixelRatio(ratio);
    const QRectF page(QPointF(), backdrop.deviceIndependentSize());
    QPainter p(&backdrop);
    p.fillRect(page, CorvantaTheme::onSurface());
    QImage scaled = cover.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    const QSizeF shown = scaled.deviceIndependentSize();
    p.drawImage(QPointF((page.width() - shown.width()) / 2, (page.height() - shown.height()) / 2), scaled);
    paintWash(p, page);
    p.end();
    // Kept in device pixels: drawn one to one at any display scale, a frame copies and
    // blends it whole instead of scaling it pixel by pixel.
    backdrop.setDevicePixelRatio(1);
    return backdrop;
}
}  // namespace

QString LoginScreen::coverPath(int index) { return QStringLiteral(":/assets/demos/demo-0%1-cover.jpg").arg(index + 1); }

LoginScreen::LoginScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window's first focus goes to the e-mail field, so typing signs in at once.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* centre = new QWidget;
    auto* centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(24, 24, 24, 24);
    centreColumn->addStretch(1);

    auto* card = new CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, kCardRadius,
                                                CorvantaTheme::shadowMd()},
                               centre);
    m_card = card;
    card->setPadding(QMargins(28, 28, 28, 24));
    const QMargins shadow = card->shadowMargins();
    card->setMaximumWidth(420 + shadow.left() + shadow.right());
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* brand = new QLabel(card);
    brand->setPixmap(QPixmap::fromImage(readBundledImage(QStringLiteral(":/assets/brand/icon-72.png"), "png")));
    brand->setAlignment(Qt::AlignCenter);
    column->addWidget(brand);
    auto* name = new QLabel(QStringLiteral("Corvanta"), card);
    name->setFont(CorvantaTheme::font(26, 900, -0.5));
    CorvantaTheme::setTextRole(name, CorvantaTheme::TextRole::Accent);
    name->setAlignment(Qt::AlignCenter);
    column->addWidget(name);
    m_subtitle = new QLabel(card);
    m_subtitle->setFont(CorvantaTheme::font(14, QFont::DemiBold));
    CorvantaTheme::setTextRole(m_subtitle, CorvantaTheme::TextRole::Muted);
    m_subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_subtitle);
    column->addSpacing(4);

    // The field names stand as labels above the fields, as on the billing form.
    m_nicknameField = new CaptionedField(QStringLiteral("昵称（可选）"), QString(), card);
    m_nickname = m_nicknameField->field();
    column->addWidget(m_nicknameField);
    auto* emailField = new CaptionedField(QStringLiteral("邮箱"), QString(), card);
    m_email = emailField->field();
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(emailField);
    auto* passwordField = new CaptionedField(QStringLiteral("密码（至少 6 位）"), QString(), card);
    m_password = passwordField->field();
    CorvantaTheme::makePasswordField(m_password);
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy) {
            startTask(this, m_context, submit());
        }
    });
    column->addWidget(passwordField);

    m_errorLine = new ErrorLine(card, CorvantaTheme::TextRole::SignInError);
    column->addWidget(m_errorLine);

    m_submit = new BusyButton(QString(), QIcon(), BusyButton::SpinnerPlace::Content, 18, card);
    CorvantaTheme::setRole(m_submit, CorvantaTheme::Role::Filled);
    m_submit->setMinimumHeight(44);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (!m_busy) {
            startTask(this, m_context, submit());
        }
    });
    column->addWidget(m_submit);
    m_switch = new QPushButton(card);
    CorvantaTheme::setRole(m_switch, CorvantaTheme::Role::Text);
    m_switch->setCursor(Qt::PointingHandCursor);
    connect(m_switch, &QPushButton::clicked, this, &LoginScreen::switchMode);
    column->addWidget(m_switch, 0, Qt::AlignHCenter);

    auto* centreRow = new QHBoxLayout;
    centreRow->addStretch(0);
    centreRow->addWidget(card, 1);
    centreRow->addStretch(0);
    centreColumn->addLayout(centreRow);
    centreColumn->addStretch(1);
    scroll->setWidget(centre);
    outer->addWidget(scroll);

    // A cross-fade has no motion to judder: in 20 frames each pixel takes a twentieth of its
    // way from the old cover to the new one per frame, a few levels, and each frame costs a
    // blend of the whole window, which at 150 % display scale is twice as many pixels.
    m_fade.setDuration(kFadeMs);
    m_fade.setUpdateInterval(kFadeFrameMs);
    m_fade.setEasingCurve(QEasingCurve::Linear);
    connect(&m_fade, &QTimeLine::valueChanged, this, [this](qreal value) {
        // The start of a fade shows the old cover as the screen already has it.
        if (value == m_fadeValue) {
            return;
        }
        m_fadeValue = value;
        update(fadeRegion());
    });
    // The last frame has shown the new cover alone.
    connect(&m_fade, &QTimeLine::finished, this, [this] { m_under = -1; });
    Clock::instance().repeat(kCoverIntervalMs, this, [this] { nextCover(); });
    // The page paints every pixel of its own (the backdrop, or the wash before the first
    // cover), so nothing under it is painted on a fade frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    refresh();
}

void LoginScreen::refresh()
{
    m_subtitle->setText(m_registerMode ? QStringLiteral("注册云账号") : QStringLiteral("登录云账号"));
    m_nicknameField->setVisible(m_registerMode);
    m_errorLine->setError(m_error);
    m_submit->setLabel(m_registerMode ? QStringLiteral("注册并登录") : QStringLiteral("登录"));
    m_submit->setBusy(m_busy);
    m_switch->setText(m_registerMode ? QStringLiteral("已有账号？去登录") : QStringLiteral("没有账号？注册"));
    m_switch->setEnabled(!m_busy);
}

void LoginScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown in place of the workbench (after a sign-out) the keyboard comes to the e-mail
    // field, as on the window's first show, so what the user types next is not lost.
    QWidget* focused = window()->focusWidget();
    if (!event->spontaneous() && !(focused && isAncestorOf(focused))) {
        m_email->setFocus(Qt::OtherFocusReason);
    }
}

void LoginScreen::switchMode()
{
    m_registerMode = !m_registerMode;
    m_error.reset();
    refresh();
}

void LoginScreen::nextCover()
{
    m_coverIndex = (m_coverIndex + 1) % kCoverCount;
    if (isPrepared(m_coverIndex)) {
        showCover(m_coverIndex);
    } else if (m_coverRequested) {
        startTask(this, m_context, prepareBackdrops());
    }
}

bool LoginScreen::isPrepared(int index) const
{
    const QImage& backdrop = m_backdrops[index];
    return !backdrop.isNull() && backdrop.size() == size() * devicePixelRatioF() &&
           m_backdropRatios[index] == devicePixelRatioF();
}

QCoro::Task<> LoginScreen::prepareBackdrops()
{
    if (m_preparing) {
        co_return;  // the run under way starts the next when it ends
    }
    // The cover due on screen first, then the ones after it.
    int index = -1;
    for (int step = 0; step < kCoverCount && index < 0; ++step) {
        const int candidate = (m_coverIndex + step) % kCoverCount;
        if (!isPrepared(candidate)) {
            index = candidate;
        }
    }
    if (index < 0) {
        co_return;
    }
    m_preparing = true;
    QPointer<LoginScreen> self(this);
    const QString path = coverPath(index);
    const QSize target = size() * devicePixelRatioF();
    const qreal ratio = devicePixelRatioF();
    auto prepare = [path, target, ratio] { return composeBackdrop(readBundledImage(path, "jpg"), target, ratio); };
    QImage backdrop = co_await runInBackground(prepare);
    if (!self) {
        co_return;
    }
    m_preparing = false;
    if (backdrop.isNull()) {
        co_return;  // a bundled cover that cannot be read: the next tick tries again
    }
    // Of a size the page has left meanwhile, the picture is not kept; the next run prepares
    // it for the new size.
    if (target == size() * devicePixelRatioF() && ratio == devicePixelRatioF()) {
        ++m_backdropsPrepared;
        m_backdrops[index] = std::move(backdrop);
        m_backdropRatios[index] = ratio;
        if (index == m_coverIndex && m_shown != index) {
            showCover(index);
        } else if (index == m_shown || index == m_under) {
            update(fadeRegion());
        }
    }
    startTask(this, m_context, prepareBackdrops());
}

void LoginScreen::showCover(int index)
{
    m_fade.stop();
    m_under = m_shown;
    m_shown = index;
    if (m_under < 0) {
        m_fadeValue = 1;
        update(fadeRegion());
    } else {
        m_fadeValue = 0;
        m_fade.setCurrentTime(0);
        m_fade.start();
    }
}

QCoro::Task<> LoginScreen::submit()
{
    QPointer<LoginScreen> self(this);
    AuthUserNotifier& auth = m_context.read(authUserProvider);
    m_busy = true;
    m_error.reset();
    refresh();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    const QString name = m_nickname->text().trimmed();
    try {
        if (m_registerMode) {
            co_await auth.registerAccount(email, password, name);
        } else {
            co_await auth.login(email, password);
        }
    } catch (const std::exception& error) {
        if (self) {
            m_error = ApiErrors::friendly(error);
            refresh();
        }
    }
    if (self) {
        m_busy = false;
        refresh();
    }
}

QRegion LoginScreen::fadeRegion() const
{
    const QRect box(m_card->mapTo(this, m_card->boxRect().topLeft()), m_card->boxRect().size());
    // The box without its rounded corners, where the backdrop shows through.
    const QRegion opaque =
        QRegion(box.adjusted(kCardRadius, 0, -kCardRadius, 0)) | QRegion(box.adjusted(0, kCardRadius, 0, -kCardRadius));
    return QRegion(rect()) - opaque;
}

void LoginScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_coverRequested) {
        startTask(this, m_context, prepareBackdrops());
    }
}

void LoginScreen::drawBackdrop(QPainter& painter, int index) const
{
    const QImage& backdrop = m_backdrops[index];
    const qreal ratio = devicePixelRatioF();
    const QSize deviceSize = size() * ratio;
    // In device pixels, so a picture of the page's own size is copied one to one at every
    // display scale, also where the page's width times the scale is not a whole number.
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    if (backdrop.size() == deviceSize) {
        painter.drawImage(QPoint(), backdrop);
    } else {
        painter.drawImage(QRect(QPoint(), deviceSize), backdrop);
    }
    painter.restore();
}

void LoginScreen::paintEvent(QPaintEvent* event)
{
    // The first cover is decoded once the page is on screen, so its work does not come
    // before the first frame; a frame drawn off screen does not count.
    const QWindow* shownIn = window()->windowHandle();
    if (!m_coverRequested && shownIn && shownIn->isExposed()) {
        m_coverRequested = true;
        QTimer::singleShot(0, this, [this] { startTask(this, m_context, prepareBackdrops()); });
    }
    const bool fading = m_fadeValue < 1 && m_under >= 0 && !m_backdrops[m_under].isNull();
    QPainter p(this);
    // One rectangle at a time: under a clip of one rectangle the painter copies and blends
    // the prepared pictures whole, where a clip of many takes them span by span.
    for (const QRect& part : event->region()) {
        p.setClipRect(part);
        p.setOpacity(1);
        if (m_shown < 0) {
            // No cover yet: the wash alone.
            paintWashAlone(p, part, width(), devicePixelRatioF());
            continue;
        }
        if (fading) {
            drawBackdrop(p, m_under);
            p.setOpacity(m_fadeValue);
        }
        drawBackdrop(p, m_shown);
    }
}
