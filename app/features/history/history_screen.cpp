#include "features/history/history_screen.h"

#include "core/background.h"
#include "core/clock.h"
#include "core/failures.h"
#include "features/history/history_card.h"
#include "services/auth_user_notifier.h"
#include "services/task_history_store.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "theme/shadow_painter.h"
#include "widgets/alert_dialog.h"
#include "widgets/card_frame.h"
#include "widgets/choice_chip_row.h"
#include "widgets/icon_button.h"
#include "widgets/module_page_header.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/paragraph_label.h"
#include "widgets/spinner.h"
#include "widgets/staged_build.h"
#include "widgets/task_starter.h"
#include "widgets/overlapping_column.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUrl>

namespace {

enum BodyPage { LoadingPage, CardsPage, EmptyPage };

const QList<HistoryFilter::Time>& timeValues()
{
    static const QList<HistoryFilter::Time> values{HistoryFilter::Time::all, HistoryFilter::Time::today,
                                                   HistoryFilter::Time::days7, HistoryFilter::Time::days30};
    return values;
}

QStringList moduleChipLabels()
{
    QStringList labels{QStringLiteral("全部")};
    for (TaskModule module : TaskModuleX::values()) {
        labels << TaskModuleX::railLabel(module);
    }
    return labels;
}

QString encodeComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), QByteArrayLiteral("!*'()")));
}

QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(CorvantaTheme::font(13, QFont::DemiBold));
    label->setFixedWidth(44);
    return label;
}

// The dialog shown while a duplication runs: neither a click outside nor Escape closes it.
OverlayDialog* openProgressDialog(QWidget* host, const QString& text)
{
    auto* dialog = new OverlayDialog(host);
    dialog->setDismissible(false);
    auto* box = new CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}});
    box->setPadding(QMargins(24, 20, 24, 20));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new Spinner(22, 2.5, CorvantaTheme::primary(), box));
    row->addWidget(new QLabel(text, box), 1);
    dialog->setBox(box, 360, 40, 0.9);
    dialog->open();
    return dialog;
}

// Runs one step of a store that lives as long as the step: the store is stateless, and a
// step may go on after the screen is gone.
template <typename Step> QCoro::Task<> withOwnStore(Step step)
{
    TaskHistoryStore store;
    co_await step(store);
}

// The positions in `entries` that pass `filter`, worked out in the pool.
QCoro::Task<QList<int>> passingIn(QList<HistoryEntry> entries, HistoryFilter filter)
{
    auto work = [entries = std::move(entries), filter = std::move(filter), now = Clock::instance().nowMs()] {
        return filter.passing(entries, now);
    };
    co_return co_await runInBackground(std::move(work));
}

}  // namespace

HistoryScreen::HistoryScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    // The listing runs in the pool while the page is made, part by part.
    start(reload());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 16);
    column->setSpacing(12);
    column->addWidget(
        new ModulePageHeader(context, QStringLiteral("历史记录"),
                             QStringLiteral("各模块任务完成后自动保存；可搜索、筛选、置顶、复制或删除。")));

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("搜索标题 / 模块 / 描述 / ID"));
    m_search->setAccessibleName(QStringLiteral("搜索"));
    m_search->addAction(MaterialIcons::icon(mi::search, CorvantaTheme::muted(), 20), QLineEdit::LeadingPosition);
    m_clear =
        m_search->addAction(MaterialIcons::icon(mi::clear, CorvantaTheme::muted(), 20), QLineEdit::TrailingPosition);
    m_clear->setToolTip(QStringLiteral("清空"));
    m_clear->setVisible(false);
    searchRow->addWidget(m_search, 1);
    auto* newUgcButton = new QPushButton(MaterialIcons::icon(mi::add, Qt::white, 18), QStringLiteral("新建UGC"), this);
    CorvantaTheme::setRole(newUgcButton, CorvantaTheme::Role::Filled);
    newUgcButton->setCursor(Qt::PointingHandCursor);
    searchRow->addWidget(newUgcButton);
    column->addLayout(searchRow);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        m_filter.search = text;
        filtersChanged();
    });
    connect(m_clear, &QAction::triggered, m_search, &QLineEdit::clear);
    connect(newUgcButton, &QPushButton::clicked, this, [this] { start(newUgc()); });

    // The filters and the list follow in turns of their own, above a stretch that keeps the
    // rows in place meanwhile.
    column->addStretch(1);
    m_column = column;
    m_build = new StagedBuild(this);
    m_build->then([this] { buildFilters(); });
    m_build->then([this] { buildList(); });
}

void HistoryScreen::buildFilters()
{
    auto* panel = new CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 14, {}}, this);
    panel->setPadding(QMargins(14, 12, 14, 12));
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    panelColumn->setSpacing(10);
    auto* moduleRow = new QHBoxLayout;
    moduleRow->addWidget(rowLabel(QStringLiteral("模块"), panel), 0, Qt::AlignTop);
    m_moduleChips = new ChoiceChipRow(moduleChipLabels(), 0, panel);
    moduleRow->addWidget(m_moduleChips, 1);
    panelColumn->addLayout(moduleRow);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(rowLabel(QStringLiteral("时间"), panel), 0, Qt::AlignTop);
    m_timeChips = new ChoiceChipRow(
        {QStringLiteral("全部"), QStringLiteral("今天"), QStringLiteral("近 7 天"), QStringLiteral("近 30 天")}, 0,
        panel);
    timeRow->addWidget(m_timeChips, 1);
    auto* resetButton = new QPushButton(QStringLiteral("重置"), panel);
    CorvantaTheme::setRole(resetButton, CorvantaTheme::Role::Text);
    resetButton->setCursor(Qt::PointingHandCursor);
    timeRow->addWidget(resetButton, 0, Qt::AlignTop);
    panelColumn->addLayout(timeRow);
    m_column->insertWidget(m_column->count() - 1, panel);
    connect(m_moduleChips, &ChoiceChipRow::chosen, this, [this](int index) {
        m_filter.module = index == 0 ? std::nullopt : std::optional(TaskModuleX::values()[index - 1]);
        filtersChanged();
    });
    connect(m_timeChips, &ChoiceChipRow::chosen, this, [this](int index) {
        m_filter.time = timeValues()[index];
        filtersChanged();
    });
    connect(resetButton, &QPushButton::clicked, this, &HistoryScreen::reset);
}

void HistoryScreen::buildList()
{
    QVBoxLayout* column = m_column;
    delete column->takeAt(column->count() - 1);
    m_status = new QLabel(this);
    CorvantaTheme::setTextRole(m_status, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_status);

    m_body = new QStackedWidget(this);
    auto* loadingPage = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new Spinner(32, 3, CorvantaTheme::primary(), loadingPage), 0, Qt::AlignCenter);
    m_body->addWidget(loadingPage);
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    // The cards' boxes stand 10 apart; their shadow room overlaps in the gaps. The cards are
    // made when a page first needs them, not with the screen.
    const QMargins shadow = ShadowPainter::extent(CorvantaTheme::shadowSm());
    m_list = new OverlappingColumn(list, 10 - shadow.top() - shadow.bottom());
    scroll->setWidget(list);
    m_body->addWidget(scroll);
    m_emptyText = new ParagraphLabel(m_body);
    m_emptyText->setAlignment(Qt::AlignCenter);
    CorvantaTheme::setTextRole(m_emptyText, CorvantaTheme::TextRole::Muted);
    m_body->addWidget(m_emptyText);
    column->addWidget(m_body, 1);

    auto* pager = new QHBoxLayout;
    auto* perPage = new QLabel(QStringLiteral("每页 8 条"), this);
    CorvantaTheme::setTextRole(perPage, CorvantaTheme::TextRole::Muted);
    pager->addWidget(perPage);
    pager->addStretch(1);
    m_previous = new IconButton(mi::chevron_left, QStringLiteral("上一页"), CorvantaTheme::onSurface(), 22, this);
    m_counter = new QLabel(this);
    m_next = new IconButton(mi::chevron_right, QStringLiteral("下一页"), CorvantaTheme::onSurface(), 22, this);
    pager->addWidget(m_previous);
    pager->addWidget(m_counter);
    pager->addWidget(m_next);
    column->addLayout(pager);

    connect(m_previous, &QToolButton::clicked, this, [this] { setPage(shownPage() - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { setPage(shownPage() + 1); });

    refresh();
    if (!m_loading) {
        // The listing was done first and is drawn now: the parts show at once, not a turn
        // later as the layout would show them.
        for (QWidget* part :
             std::initializer_list<QWidget*>{m_status, m_body, perPage, m_previous, m_counter, m_next}) {
            part->show();
        }
        Q_EMIT shown();
    }
}

std::optional<QString> HistoryScreen::email() const
{
    const auto& user = m_context.read(authUserProvider).state();
    return user ? std::optional(user->email) : std::nullopt;
}

void HistoryScreen::start(QCoro::Task<> task) { startTask(this, m_context, std::move(task)); }

int HistoryScreen::shownPage() const { return HistoryFilter::shownPage(m_page, int(m_passing.size())); }

QList<HistoryCard*> HistoryScreen::shownCards() const
{
    QList<HistoryCard*> shown;
    for (HistoryCard* card : m_cards) {
        if (!card->isHidden()) {
            shown.append(card);
        }
    }
    return shown;
}

QCoro::Task<> HistoryScreen::reload()
{
    QPointer<HistoryScreen> self(this);
    const quint64 generation = ++m_listGeneration;
    // A filter pass still under way is of the records this listing replaces: it must neither
    // end the loading state nor hand its positions to the new records.
    ++m_filterGeneration;
    m_loading = true;
    refresh();
    QList<TaskHistoryItem> records;
    try {
        TaskHistoryStore store;
        records = co_await store.list(email());
    } catch (const std::exception&) {
        // The folder cannot be read: the screen stays in its loading state.
        co_return;
    }
    // Titles, summaries and search texts need the UGC drafts parsed: done in the pool, in
    // slices side by side.
    const auto build = [](QList<TaskHistoryItem> slice) {
        QList<HistoryEntry> entries;
        entries.reserve(slice.size());
        for (TaskHistoryItem& record : slice) {
            entries.append(HistoryEntry::fromRecord(std::move(record)));
        }
        return entries;
    };
    QList<HistoryEntry> entries = co_await runSlicedInBackground(std::move(records), 200, build);
    if (!self || generation != m_listGeneration) {
        co_return;
    }
    // While loading, a change of the filters starts no pass of its own: this one passes again
    // until the filters it used are still those chosen.
    QList<int> passing;
    for (;;) {
        const HistoryFilter used = m_filter;
        passing = co_await passingIn(entries, used);
        if (!self || generation != m_listGeneration) {
            co_return;
        }
        if (used == m_filter) {
            break;
        }
    }
    // The records and their passing positions are taken together.
    m_entries = std::move(entries);
    m_passing = std::move(passing);
    m_pinnedCount =
        int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const HistoryEntry& e) { return e.isPinned(); }));
    m_page = 0;
    m_loading = false;
    refresh();
    if (m_body) {
        Q_EMIT shown();
    }
}

QCoro::Task<> HistoryScreen::refilter()
{
    QPointer<HistoryScreen> self(this);
    const quint64 generation = ++m_filterGeneration;
    QList<int> passing = co_await passingIn(m_entries, m_filter);
    // A later change of the filters or a listing took over meanwhile.
    if (!self || generation != m_filterGeneration) {
        co_return;
    }
    m_passing = std::move(passing);
    refresh();
    if (m_body) {
        Q_EMIT shown();
    }
}

void HistoryScreen::setPage(int page)
{
    m_page = page;
    refresh();
}

void HistoryScreen::filtersChanged()
{
    m_page = 0;
    refresh();
    if (!m_loading) {
        start(refilter());
    }
}

void HistoryScreen::reset()
{
    const QSignalBlocker block(m_search);
    m_search->clear();
    m_clear->setVisible(false);
    m_moduleChips->setSelected(0);
    m_timeChips->setSelected(0);
    m_filter = HistoryFilter();
    filtersChanged();
}

void HistoryScreen::refresh()
{
    if (!m_body) {
        return;  // the list is not made yet; making it draws the state
    }
    const int passingCount = int(m_passing.size());
    const int page = shownPage();
    const int pages = HistoryFilter::pageCount(passingCount);
    if (m_loading) {
        m_status->setText(QStringLiteral("加载中…"));
        // A list read again after a change keeps its cards meanwhile: the page and the
        // keyboard stay where they are.
        if (m_body->currentIndex() == CardsPage) {
            for (HistoryCard* card : m_cards) {
                card->setBusy(m_busy);
            }
            return;
        }
        m_body->setCurrentIndex(LoadingPage);
    } else {
        m_status->setText(HistoryFilter::statusLine(passingCount, int(m_entries.size()), page, m_pinnedCount));
        if (passingCount == 0) {
            m_emptyText->setText(m_entries.isEmpty()
                                     ? QStringLiteral("暂无历史。各模块生成任务完成后会自动保存到这里。")
                                     : QStringLiteral("没有符合条件的记录，试试调整搜索或筛选。"));
            m_body->setCurrentIndex(EmptyPage);
        } else {
            m_body->setCurrentIndex(CardsPage);
        }
    }
    const int first = page * HistoryFilter::pageSize;
    const int wanted = m_loading ? 0 : qBound(0, passingCount - first, int(HistoryFilter::pageSize));
    while (m_cards.size() < wanted) {
        addCard();
    }
    for (int i = 0; i < m_cards.size(); ++i) {
        HistoryCard* card = m_cards[i];
        const int at = first + i;
        if (!m_loading && at < passingCount) {
            card->setEntry(m_entries[m_passing[at]]);
            card->setBusy(m_busy);
            card->show();
        } else {
            card->hide();
        }
    }
    m_previous->setEnabled(page > 0);
    m_next->setEnabled(passingCount > 0 && page < pages - 1);
    m_counter->setText(QStringLiteral("%1 / %2").arg(passingCount == 0 ? 0 : page + 1).arg(pages));
}

void HistoryScreen::addCard()
{
    auto* card = new HistoryCard(m_list->parentWidget());
    card->hide();
    // Before the closing stretch.
    m_list->insertWidget(int(m_cards.size()), card);
    m_cards.append(card);
    connect(card, &HistoryCard::openRequested, this, [this, card] { start(openItem(card->entry())); });
    connect(card, &HistoryCard::pinRequested, this, [this, card] { start(togglePin(card->entry())); });
    connect(card, &HistoryCard::duplicateRequested, this, [this, card] { start(duplicate(card->entry())); });
    connect(card, &HistoryCard::deleteRequested, this, [this, card] { start(remove(card->entry())); });
}

QCoro::Task<> HistoryScreen::openItem(HistoryEntry entry)
{
    m_context.navigation->go(TaskModuleX::routePath(entry.module()) + QStringLiteral("?draft=") +
                             encodeComponent(entry.id()));
    co_return;
}

QCoro::Task<> HistoryScreen::changeThenReload(QCoro::Task<> change)
{
    QPointer<HistoryScreen> self(this);
    try {
        co_await std::move(change);
    } catch (const std::exception&) {
        co_return;  // not reported: the list stays as it was
    }
    if (self) {
        co_await reload();
    }
}

QCoro::Task<> HistoryScreen::togglePin(HistoryEntry entry)
{
    // Closures stay named: GCC 12 destroys a closure temporary in a co_await operand twice.
    auto pin = [id = entry.id(), pinned = entry.record->pinnedAt() < 1, user = email()](TaskHistoryStore& store) {
        return store.setPinned(id, pinned, user);
    };
    co_await changeThenReload(withOwnStore(std::move(pin)));
}

QCoro::Task<> HistoryScreen::duplicate(HistoryEntry entry)
{
    if (m_busy) {
        co_return;
    }
    QPointer<HistoryScreen> self(this);
    m_busy = true;
    refresh();
    QPointer<OverlayDialog> progress = openProgressDialog(m_context.host, QStringLiteral("正在复制任务与本地资源…"));
    // After a copy it closes once the list is shown again, so the keyboard goes back to the
    // control that had it (the listing hides the list meanwhile); at once in every other case.
    const auto closeProgress = qScopeGuard([progress] {
        if (progress) {
            progress->deleteLater();
        }
    });
    const std::optional<QString> user = email();
    TaskHistoryStore store;
    std::optional<QString> failure;
    try {
        co_await store.duplicate(*entry.record, user);
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        if (progress) {
            progress->deleteLater();
        }
        const QList<AlertDialog::Action> ok{{QStringLiteral("好的"), AlertDialog::ActionStyle::Filled}};
        co_await AlertDialog::show(m_context, QStringLiteral("复制失败"), *failure, ok);
    }
    if (!self) {
        co_return;
    }
    m_busy = false;
    refresh();
    if (!failure) {
        co_await reload();
    }
}

QCoro::Task<> HistoryScreen::remove(HistoryEntry entry)
{
    QPointer<HistoryScreen> self(this);
    const QList<AlertDialog::Action> actions{{QStringLiteral("取消"), AlertDialog::ActionStyle::Text},
                                             {QStringLiteral("删除"), AlertDialog::ActionStyle::Filled}};
    const std::optional<int> answer = co_await AlertDialog::show(
        m_context, QStringLiteral("删除历史"),
        QStringLiteral("确定删除「") + entry.title + QStringLiteral("」？本地媒体文件不会自动删除。"), actions);
    if (!self || answer != 1) {
        co_return;
    }
    auto remove = [id = entry.id(), user = email()](TaskHistoryStore& store) { return store.remove(id, user); };
    // A record that could not be deleted stays listed: the user is told why it is still there,
    // with the file and the system's reason.
    std::optional<QString> failure;
    try {
        co_await withOwnStore(std::move(remove));
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showNotice(m_context, QStringLiteral("删除失败：") + *failure);
        co_return;
    }
    co_await reload();
}

QCoro::Task<> HistoryScreen::newUgc()
{
    QPointer<HistoryScreen> self(this);
    UgcDraft draft;
    draft.id = TaskHistoryStore::newId(TaskModule::ugc);
    draft.createdAt = Clock::instance().nowMs();
    draft.updatedAt = draft.createdAt;
    draft.title = QStringLiteral("新任务");
    const QString id = draft.id;
    try {
        TaskHistoryStore store;
        co_await store.saveUgc(std::move(draft), email());
    } catch (const std::exception&) {
        co_return;  // no page is opened
    }
    if (self) {
        m_context.navigation->go(QStringLiteral("/ugc?draft=") + encodeComponent(id));
    }
}
