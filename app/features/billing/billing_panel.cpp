/*
 * Loads the credit balance, movements and recharge requests, shows them, and sends new recharge
 * requests. load() turns three answers into plain fields and ready-made Line texts, and refresh()
 * copies those fields to the widgets, so no widget depends on JSON. Both coroutines run through a
 * BusyAction: the constructor starts the reload one, and a successful submission runs it again.
 * m_listsVersion, raised by load() and compared in refresh(), decides when the list rows are
 * rebuilt. The panel may be destroyed while a request is pending, so the coroutines test a
 * QPointer before touching members again.
 */
#include "features/billing/billing_panel.h"

#include "core/failures.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "theme/corvanta_theme.h"
#include "widgets/busy_action.h"
#include "widgets/busy_button.h"
#include "widgets/captioned_field.h"
#include "widgets/error_line.h"
#include "widgets/notice_overlay.h"
#include "widgets/paragraph_label.h"
#include "widgets/spinner.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>

namespace {

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(CorvantaTheme::font(14, QFont::Bold));
    return label;
}

// A scrolling box of fixed height for one of the two lists.
QVBoxLayout* listBox(int height, QVBoxLayout* parentColumn, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFixedHeight(height);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setObjectName(QStringLiteral("cvLedgerBox"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(2);
    // The layout must already be on the inner widget here: QScrollArea does not show a widget
    // whose layout is added later. The call also takes ownership of the inner widget, which was
    // created without a parent.
    scroll->setWidget(inner);
    parentColumn->addWidget(scroll);
    // The caller keeps only this layout; fillList() finds the inner widget again through its
    // parentWidget().
    return column;
}

double numberOrZero(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0;
}

// A missing key and an explicit null give the same text, because the fallback formats a default
// Json, which is null.
QString member(const Json& item, const char* key)
{
    const Json* value = json::member(item, key);
    return value ? json::textForm(*value) : json::textForm(Json());
}

}  // namespace

// Builds every fixed widget once; later updates change texts, visibility and list rows only. The
// spinner and m_content share the outer layout, and refresh() shows one of them at a time.
BillingPanel::BillingPanel(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(28, 3, CorvantaTheme::primary(), this);
    outer->addWidget(m_spinner, 0, Qt::AlignCenter);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_creditsLabel = new QLabel(m_content);
    m_creditsLabel->setObjectName(QStringLiteral("cvCredits"));
    m_creditsLabel->setFont(CorvantaTheme::font(20, 800));
    column->addWidget(m_creditsLabel);
    m_hintLabel = new ParagraphLabel(m_content);
    m_hintLabel->setFont(CorvantaTheme::font(13));
    CorvantaTheme::setTextRole(m_hintLabel, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_hintLabel);
    m_errorLine = new ErrorLine(m_content);
    column->addWidget(m_errorLine);

    column->addWidget(heading(QStringLiteral("提交充值申请"), m_content));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    m_creditsField = new CaptionedField(QStringLiteral("申请积分"), QStringLiteral("100"), m_content);
    pair->addWidget(m_creditsField, 1);
    m_amountField = new CaptionedField(QStringLiteral("实付金额(元)"), QStringLiteral("0"), m_content);
    pair->addWidget(m_amountField, 1);
    column->addLayout(pair);
    m_referenceField = new CaptionedField(QStringLiteral("转账参考号"), QString(), m_content);
    column->addWidget(m_referenceField);
    m_noteField = new CaptionedField(QStringLiteral("备注"), QString(), m_content);
    column->addWidget(m_noteField);
    // The buttons show their work with a spinner beside the text, in place: the body stays
    // where the user scrolled it.
    auto* submit = new BusyButton(QStringLiteral("提交申请"), QIcon(), BusyButton::SpinnerPlace::Icon, 16, m_content);
    CorvantaTheme::setRole(submit, CorvantaTheme::Role::Filled);
    // One press, one request: the button stays disabled until the answer is in.
    m_submit = new BusyAction(this, m_context, [this] { return submitRecharge(); });
    m_submit->addButton(submit);
    column->addWidget(submit, 0, Qt::AlignLeft);

    column->addSpacing(4);
    column->addWidget(heading(QStringLiteral("我的申请"), m_content));
    m_requestList = listBox(100, column, m_content);
    column->addWidget(heading(QStringLiteral("最近流水"), m_content));
    m_transactionList = listBox(140, column, m_content);
    auto* reload = new BusyButton(QStringLiteral("刷新"), QIcon(), BusyButton::SpinnerPlace::Icon, 16, m_content);
    reload->spinner()->setColor(CorvantaTheme::onPrimaryContainer());
    CorvantaTheme::setRole(reload, CorvantaTheme::Role::Text);
    m_reload = new BusyAction(this, m_context, [this] { return load(); });
    m_reload->addButton(reload);
    column->addWidget(reload, 0, Qt::AlignLeft);
    outer->addWidget(m_content);

    // m_loading starts out true, so this first pass shows the spinner and hides the body. It also
    // fills both hidden lists with their empty texts, as m_shownLists (-1) differs from
    // m_listsVersion (0).
    refresh();
    // The first load goes through the same action as the reload button, so it must come after that
    // button is added and the lists exist.
    m_reload->start();
}

void BillingPanel::refresh()
{
    // Only the first load has nothing to show but its spinner. A reload keeps the body (and
    // the dialog's scroll, and the keyboard on the button used) and waits on its button.
    const bool nothingYet = m_loading && !m_loadedOnce;
    m_spinner->setVisible(nothingYet);
    m_content->setVisible(!nothingYet);
    // No value yet shows "-", which stays distinct from a real zero, shown as "0.0". One decimal
    // is kept: 12.34 reads "12.3".
    m_creditsLabel->setText(QStringLiteral("当前算力：") +
                            (m_credits ? QString::number(*m_credits, 'f', 1) : QStringLiteral("-")));
    m_hintLabel->setText(m_rechargeHint);
    m_hintLabel->setVisible(!m_rechargeHint.isEmpty());
    m_errorLine->setError(m_error);
    // Rows are rebuilt only for a new version, so the refreshes that merely change the loading
    // state or the error leave the existing row widgets alone.
    if (m_shownLists != m_listsVersion) {
        m_shownLists = m_listsVersion;
        fillList(m_requestList, m_requests, QStringLiteral("暂无申请"));
        fillList(m_transactionList, m_transactions, QStringLiteral("暂无流水"));
    }
    // The dialog box sizes itself to this body.
    updateGeometry();
}

// Turns the recharge answer into rows; anything but an array gives no rows, and so the empty text.
// The detail always starts with the currency sign, so these rows always get a second line and a
// semi-bold title.
QList<BillingPanel::Line> BillingPanel::requestLines(const Json& items)
{
    QList<Line> lines;
    if (!items.is_array()) {
        return lines;
    }
    for (const Json& item : items) {
        const Json* amount = json::member(item, "amount_cny");
        const Json* reference = json::member(item, "reference_no");
        // A missing or null amount reads "¥0", and a missing or null reference adds nothing after
        // the space. The figure stays empty, so no amount label is made at the right.
        lines.append(
            {member(item, "credits_requested") + QStringLiteral(" 积分 · ") + member(item, "status"),
             QStringLiteral("¥") + (amount && !amount->is_null() ? json::textForm(*amount) : QStringLiteral("0")) +
                 QLatin1Char(' ') + (reference && !reference->is_null() ? json::textForm(*reference) : QString()),
             QString(), false});
    }
    return lines;
}

// Turns the movements answer into one-line rows with a figure at the right. A row without a note
// gets a general title instead of a blank one.
QList<BillingPanel::Line> BillingPanel::transactionLines(const Json& items)
{
    QList<Line> lines;
    if (!items.is_array()) {
        return lines;
    }
    for (const Json& item : items) {
        const QString note = json::textOr(item, "note");
        const Json* amount = json::member(item, "amount");
        const bool isNumber = amount && json::isNumber(*amount);
        const double value = isNumber ? amount->get<double>() : 0;
        // Only a number above zero gets a plus sign; a negative one brings its own minus. So 5 is
        // led by "+" and -3 sets the negative flag, while zero or a non-numeric amount is shown as
        // it stands, unflagged.
        lines.append({note.isEmpty() ? QStringLiteral("变动") : note, QString(),
                      (isNumber && value > 0 ? QStringLiteral("+") : QString()) +
                          (amount ? json::textForm(*amount) : json::textForm(Json())),
                      isNumber && value < 0});
    }
    return lines;
}

// Replaces the whole content of a list: old rows go first, then either the centred empty text or
// one widget per line is added.
void BillingPanel::fillList(QVBoxLayout* list, const QList<Line>& lines, const QString& emptyText)
{
    // Only called when the lines changed (see refresh), so a load rebuilds each list once.
    while (QLayoutItem* item = list->takeAt(0)) {
        // takeAt() hands over the item but not its widget, so both are deleted here. The closing
        // stretch has no widget, and deleting the null pointer does nothing.
        delete item->widget();
        delete item;
    }
    QWidget* owner = list->parentWidget();
    if (lines.isEmpty()) {
        auto* empty = new ParagraphLabel(emptyText, owner);
        CorvantaTheme::setTextRole(empty, CorvantaTheme::TextRole::Muted);
        empty->setAlignment(Qt::AlignCenter);
        list->addWidget(empty, 1);
        return;
    }
    for (const Line& entry : lines) {
        auto* line = new QWidget(owner);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* title = new QLabel(entry.title, line);
        title->setFont(CorvantaTheme::font(13, entry.detail.isEmpty() ? QFont::Normal : QFont::DemiBold));
        texts->addWidget(title);
        if (!entry.detail.isEmpty()) {
            auto* second = new QLabel(entry.detail, line);
            second->setFont(CorvantaTheme::font(12));
            CorvantaTheme::setTextRole(second, CorvantaTheme::TextRole::Muted);
            texts->addWidget(second);
        }
        row->addLayout(texts, 1);
        if (!entry.figure.isEmpty()) {
            auto* figure = new QLabel(entry.figure, line);
            figure->setObjectName(QStringLiteral("cvAmount"));
            figure->setFont(CorvantaTheme::font(13, QFont::Bold));
            // Movements have their own two colours: red below zero, teal otherwise.
            CorvantaTheme::setStyleProperty(figure, "cvSign",
                                            entry.negative ? QStringLiteral("negative") : QStringLiteral("positive"));
            row->addWidget(figure);
        }
        list->addWidget(line);
    }
    // The stretch takes the spare height, keeping a few rows at the top of the box instead of
    // spreading them out.
    list->addStretch(1);
}

// Requests the wallet, movements and recharge requests one after another, and stores nothing until
// all three have arrived. If the third fails, the first two answers are dropped too, so the
// balance and lists on screen stay from the same load.
QCoro::Task<> BillingPanel::load()
{
    QPointer<BillingPanel> self(this);
    // Both services are fetched before the first wait, so the later requests do not go through
    // m_context, which is gone once the panel is destroyed.
    ApiService& api = m_context.read(apiServiceProvider);
    AuthUserNotifier& auth = m_context.read(authUserProvider);
    m_loading = true;
    m_error.reset();
    refresh();
    try {
        // Each answer is checked for a closed dialog: the next request is not sent for it.
        const Json wallet = co_await api.wallet();
        if (!self) {
            co_return;
        }
        const Json transactions = co_await api.transactions();
        if (!self) {
            co_return;
        }
        const Json requests = co_await api.myRecharges();
        if (!self) {
            co_return;
        }
        const Json* credits = json::member(wallet, "credits");
        // A wallet answer without a numeric balance counts as 0, so after a successful load the
        // label no longer shows "-".
        m_credits = credits && json::isNumber(*credits) ? credits->get<double>() : 0.0;
        m_rechargeHint = json::textOr(wallet, "recharge_hint");
        m_transactions = transactionLines(transactions);
        m_requests = requestLines(requests);
        // Raised after both lists are replaced, so the next refresh() rebuilds them together.
        ++m_listsVersion;
        refresh();
        // Renews the signed-in user's state as well. During the first load the body stays hidden
        // until this ends, since m_loadedOnce is still false; a failure here shows an error but
        // keeps the new figures.
        co_await auth.refresh();
    } catch (const std::exception& error) {
        // The lists and balance keep their last values; a first failure leaves them empty.
        if (self) {
            m_error = failureText(error);
            refresh();
        }
    }
    // Reached after success and failure alike. Setting m_loadedOnce even on failure lets the body
    // appear with its error line and reload button instead of leaving the spinner up.
    if (self) {
        m_loading = false;
        m_loadedOnce = true;
        refresh();
    }
}

QCoro::Task<> BillingPanel::submitRecharge()
{
    QPointer<BillingPanel> self(this);
    ApiService& api = m_context.read(apiServiceProvider);
    // The fields are read before the wait, so edits made while the request runs do not change what
    // is sent.
    const double credits = numberOrZero(m_creditsField->text());
    const double amount = numberOrZero(m_amountField->text());
    const QString reference = m_referenceField->text().trimmed();
    const QString note = m_noteField->text().trimmed();
    try {
        // The argument order differs from the form: amount paid comes before credits, and note
        // before reference.
        co_await api.submitRecharge(amount, credits, note, reference);
        if (!self) {
            co_return;
        }
        showNotice(m_context, QString::fromUtf8("充值申请已提交，等待审核"), 4000);
        // Reloading through the action brings in the new request and clears an earlier error.
        // load() handles its own request failures, so the catch below mainly serves the
        // submission.
        co_await m_reload->run();
    } catch (const std::exception& error) {
        if (self) {
            // The typed values are left in the fields, so the user can correct them and press
            // again.
            m_error = failureText(error);
            refresh();
        }
    }
}
