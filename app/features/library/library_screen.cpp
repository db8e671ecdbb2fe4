/*
 * Shows the stored library one tab at a time and lets the user add, preview, pin, rename, move,
 * edit and delete entries. A signal of a tab, chip, button or card launches a coroutine through
 * start(). A change asks its dialogs, calls TemplateLibraryStore and then runs reload(), which
 * lists the current tab again; refresh() picks the page and rebuilds the grid. Entries are never
 * patched in place: a fresh listing replaces m_entries. The screen may be destroyed during an
 * await, so coroutines that need members afterwards test a QPointer first.
 */
#include "features/library/library_screen.h"

#include "core/failures.h"
#include "features/library/library_card.h"
#include "features/library/library_screen_dialogs.h"
#include "services/media_cache.h"
#include "services/template_library_store.h"
#include "theme/corvanta_theme.h"
#include "theme/shadow_painter.h"
#include "theme/material_icons.h"
#include "widgets/choice_chip_row.h"
#include "widgets/alert_dialog.h"
#include "widgets/file_open_dialog.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/lazy_card_grid.h"
#include "widgets/library_dialogs.h"
#include "widgets/module_page_header.h"
#include "widgets/notice_overlay.h"
#include "widgets/spinner.h"
#include "widgets/task_starter.h"
#include "widgets/video_preview_dialog.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QScrollBar>
#include <QTabBar>

namespace {

// The values are indexes into m_body, so their order must match the order in which the constructor
// adds the pages.
enum BodyPage { LoadingPage, EmptyPage, GridPage };

QString addText(TemplateKind kind) { return QStringLiteral("添加") + TemplateKindX::itemLabel(kind); }

// Blank input counts as no name: "  " gives the fallback, " Studio " gives "Studio".
QString nameOr(const QString& typed, const QString& fallback)
{
    const QString name = typed.trimmed();
    return name.isEmpty() ? fallback : name;
}

// The store's answer is not needed where a fresh listing follows.
template <typename T> QCoro::Task<> ignoringResult(QCoro::Task<T> task) { co_await std::move(task); }

}  // namespace

// The order here is the order of the tabs. kind() turns a tab index into a kind with this list and
// move() goes the other way, so the tabs must be filled from it and from nothing else.
const QList<TemplateKind>& LibraryScreen::tabKinds()
{
    static const QList<TemplateKind> kinds{TemplateKind::model,      TemplateKind::scene,      TemplateKind::fusion,
                                           TemplateKind::assetImage, TemplateKind::assetVideo, TemplateKind::voice,
                                           TemplateKind::prompt,     TemplateKind::note};
    return kinds;
}

LibraryScreen::LibraryScreen(const ScreenContext& context, QWidget* parent) : QWidget(parent), m_context(context)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 24, 28, 16);
    column->setSpacing(12);
    m_add = new QPushButton(MaterialIcons::icon(mi::add, Qt::white, 18), addText(tabKinds().first()), this);
    CorvantaTheme::setRole(m_add, CorvantaTheme::Role::Filled);
    m_add->setCursor(Qt::PointingHandCursor);
    column->addWidget(new ModulePageHeader(
        context, QStringLiteral("模版库"),
        QStringLiteral("管理模特、场景、融合图、素材图/视频、男女音色、Prompt 与记事本。"), nullptr, m_add));

    m_tabs = new QTabBar(this);
    m_tabs->setAccessibleName(QStringLiteral("模版库分类"));
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    for (TemplateKind kind : tabKinds()) {
        m_tabs->addTab(TemplateKindX::label(kind));
    }
    column->addWidget(m_tabs);

    // Chip 0 is female and chip 1 male. The handler of `chosen` and the setSelected() call in
    // refresh() rely on the same order.
    m_genderChips =
        new ChoiceChipRow({VoiceGenderX::label(VoiceGender::female), VoiceGenderX::label(VoiceGender::male)}, 0, this);
    column->addWidget(m_genderChips);

    m_body = new QStackedWidget(this);
    auto* loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(32, 3, CorvantaTheme::primary(), loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_empty = new QLabel(m_body);
    m_empty->setAlignment(Qt::AlignCenter);
    CorvantaTheme::setTextRole(m_empty, CorvantaTheme::TextRole::Muted);
    m_body->addWidget(m_empty);
    m_grid = new LazyCardGrid(m_body);
    m_body->addWidget(m_grid);
    column->addWidget(m_body, 1);

    // Connected after the tabs are filled, because the first addTab() makes its tab current and
    // emits currentChanged. The first listing is started explicitly at the end of the constructor
    // instead.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { start(reload()); });
    connect(m_genderChips, &ChoiceChipRow::chosen, this, [this](int index) {
        m_gender = index == 0 ? VoiceGender::female : VoiceGender::male;
        start(reload());
    });
    connect(m_add, &QPushButton::clicked, this, [this] { start(add()); });

    refresh();
    start(reload());
}

// A tab bar without a current tab reports -1, which is read as the first kind.
TemplateKind LibraryScreen::kind() const { return tabKinds()[qMax(0, m_tabs->currentIndex())]; }

// The task is moved on because a QCoro task cannot be copied.
void LibraryScreen::start(QCoro::Task<> task) { startTask(this, m_context, std::move(task)); }

// Lists what the grid holds at this moment. The grid asks for cards by index through makeCard(),
// so this need not match m_entries in number.
QList<LibraryCard*> LibraryScreen::cards() const
{
    QList<LibraryCard*> out;
    for (QWidget* card : m_grid->cards()) {
        if (auto* libraryCard = qobject_cast<LibraryCard*>(card)) {
            out.append(libraryCard);
        }
    }
    return out;
}

// Null means that the grid has no card with this id now, not that the entry is missing from the
// library.
LibraryCard* LibraryScreen::cardOf(const QString& id) const
{
    for (LibraryCard* card : cards()) {
        if (card->item().id == id) {
            return card;
        }
    }
    return nullptr;
}

// Runs up to the await at once, so the loading state is visible as soon as the caller returns. The
// kind is read before the await and kept, since the user may switch tabs while the store works.
QCoro::Task<> LibraryScreen::reload()
{
    QPointer<LibraryScreen> self(this);
    const quint64 generation = ++m_generation;
    const TemplateKind current = kind();
    m_loading = true;
    refresh();
    // The gender chips apply to voices; other kinds are listed without a gender.
    const std::optional<VoiceGender> gender = current == TemplateKind::voice ? std::optional(m_gender) : std::nullopt;
    QList<TemplateItem> entries = co_await TemplateLibraryStore::instance().list(current, gender);
    // Drops answers that are out of date. If listing 4 is still running when a tab click starts
    // listing 5, the first resumes with 4 against an m_generation of 5 and leaves, whichever
    // finishes first. `self` is tested first because m_generation is a member.
    if (!self || generation != m_generation) {
        co_return;
    }
    // From here to refresh() there is no await. The grid makes cards from indexes into m_entries,
    // so list and grid must be replaced together, or an index could point at another entry or past
    // the end.
    m_entries = std::move(entries);
    m_loading = false;
    refresh();
    Q_EMIT shown();
}

// Brings the widgets in line with the current tab, m_gender, m_loading and m_entries. While
// loading it stops early and leaves m_entries and the grid alone, so cards still shown go on
// matching their entries.
void LibraryScreen::refresh()
{
    const TemplateKind current = kind();
    m_add->setText(addText(current));
    m_genderChips->setVisible(current == TemplateKind::voice);
    m_genderChips->setSelected(m_gender == VoiceGender::female ? 0 : 1);
    if (m_loading) {
        // A tab read again after a change keeps its cards meanwhile: the page and the
        // keyboard stay where they are.
        if (m_gridKind != current || m_body->currentIndex() != GridPage) {
            m_body->setCurrentIndex(LoadingPage);
        }
        return;
    }
    if (m_entries.isEmpty()) {
        m_empty->setText(TemplateKindX::label(current) + QStringLiteral("为空，点击右上角添加"));
        m_body->setCurrentIndex(EmptyPage);
        // The hidden grid is emptied too, so that cards() reports none and no card of a deleted
        // entry stays behind.
        m_grid->reset(0, {});
        return;
    }
    const bool text = TemplateKindX::isText(current);
    // The same tab read again (after a change of an entry) stays where the user scrolled it.
    const int scrolled = m_gridKind == current ? m_grid->verticalScrollBar()->value() : 0;
    m_gridKind = current;
    // The old cards go before the cells change shape; the cells are the cards' boxes, their
    // shadows reach into the spacing.
    m_grid->reset(0, {});
    m_grid->setCellShape(text ? 280 : 200, text ? 1.35 : 0.78, 12, ShadowPainter::extent(CorvantaTheme::shadowSm()));
    m_body->setCurrentIndex(GridPage);
    m_grid->reset(int(m_entries.size()), [this](int index, QWidget* parent) { return makeCard(index, parent); });
    // Set after the cells exist, because they decide the scroll range. A scroll bar limits the
    // value to its range, so after a deletion that shortens the list the view ends at the new
    // bottom.
    m_grid->verticalScrollBar()->setValue(scrolled);
}

QWidget* LibraryScreen::makeCard(int index, QWidget* parent)
{
    // The handlers below capture this copy, not the index or a reference: a dialog may still be
    // open when a reload replaces m_entries and deletes the card. An action thus keeps to the
    // entry the user clicked.
    const TemplateItem item = m_entries[index];
    auto* card = new LibraryCard(item, m_grid->cellSize(), parent);
    // Voices match no branch, so a tap on their preview starts nothing.
    connect(card, &LibraryCard::previewTapped, this, [this, item] {
        if (TemplateKindX::isText(item.kind)) {
            start(previewTextItem(item));
        } else if (item.kind == TemplateKind::assetVideo) {
            start(previewVideo(item));
        } else if (TemplateKindX::isImage(item.kind)) {
            start(previewImage(item));
        }
    });
    connect(card, &LibraryCard::pinToggled, this, [this, item] { start(togglePin(item)); });
    connect(card, &LibraryCard::renameRequested, this, [this, item] { start(rename(item)); });
    connect(card, &LibraryCard::moveRequested, this, [this, item] { start(move(item)); });
    connect(card, &LibraryCard::editRequested, this, [this, item] { start(editTextItem(item.kind, item)); });
    connect(card, &LibraryCard::deleteRequested, this, [this, item] { start(remove(item)); });
    return card;
}

// Awaits a change and lists again when it succeeded. The task is already running when it is passed
// in, but QCoro keeps its exception until it is awaited, so the try block also catches a failure
// that came before this call. Callers wrap the store's tasks in ignoringResult() to give them this
// one type.
QCoro::Task<> LibraryScreen::changeThenReload(QCoro::Task<> change, QString failurePrefix)
{
    QPointer<LibraryScreen> self(this);
    // A copy in the coroutine's own frame stays valid even if the screen is destroyed during the
    // await.
    const ScreenContext context = m_context;
    try {
        co_await std::move(change);
    } catch (const std::exception& error) {
        // Without a prefix the failure is not reported; the list stays as it was.
        if (self && !failurePrefix.isEmpty()) {
            showNotice(context, failurePrefix + failureMessage(error));
        }
        co_return;
    }
    if (self) {
        co_await reload();
    }
}

// Asks for file, gender (voices) and name in turn, and leaves without a change as soon as one
// answer is missing. The kind is read once at the start, so a tab switch while a dialog is open
// does not send the file to another kind.
QCoro::Task<> LibraryScreen::add()
{
    QPointer<LibraryScreen> self(this);
    const TemplateKind current = kind();
    if (TemplateKindX::isText(current)) {
        co_await editTextItem(current, std::nullopt);
        co_return;
    }
    const ScreenContext context = m_context;
    const std::optional<QString> path =
        co_await context.read(fileOpenDialogProvider).pickFile(context.host, FileOpenDialog::requestFor(current));
    if (!path || !self) {
        co_return;
    }
    std::optional<VoiceGender> gender;
    if (current == TemplateKind::voice) {
        gender = co_await LibraryDialogs::askVoiceGender(context, false);
        if (!gender || !self) {
            co_return;
        }
        m_gender = *gender;
        refresh();
    }
    // Proposes the file name without its last suffix: "clip.final.mp4" gives "clip.final".
    const std::optional<QString> name =
        co_await LibraryScreenDialogs::askName(context, QStringLiteral("加入") + TemplateKindX::label(current),
                                               QFileInfo(*path).completeBaseName(), QStringLiteral("添加"));
    if (!name || !self) {
        co_return;
    }
    // A name left blank becomes the kind's item label, so an import always gets a name.
    co_await changeThenReload(ignoringResult(TemplateLibraryStore::instance().importFile(
                                  current, *path, nameOr(*name, TemplateKindX::itemLabel(current)), gender)),
                              QStringLiteral("添加失败："));
}

// Serves both adding (`existing` is none) and editing. The stored text is read before the dialog
// opens, so editing starts from what the store holds and not from what a card shows.
QCoro::Task<> LibraryScreen::editTextItem(TemplateKind kind, std::optional<TemplateItem> existing)
{
    QPointer<LibraryScreen> self(this);
    const ScreenContext context = m_context;
    TemplateLibraryStore& store = TemplateLibraryStore::instance();
    LibraryScreenDialogs::TextEntry initial;
    if (existing) {
        initial.name = existing->name;
        try {
            initial.content = co_await store.readTextContent(*existing);
        } catch (const std::exception&) {
            co_return;  // an unreadable text is not reported
        }
    }
    if (!self) {
        co_return;
    }
    const QString title = (existing ? QStringLiteral("编辑") : QStringLiteral("添加")) + TemplateKindX::itemLabel(kind);
    // Captures nothing and takes its arguments by value. It is a coroutine, so parameters are kept
    // in its frame, while captures would belong to the closure and could be gone when it resumes.
    auto save = [](TemplateKind kind, std::optional<TemplateItem> existing,
                   LibraryScreenDialogs::TextEntry entry) -> QCoro::Task<> {
        TemplateLibraryStore& store = TemplateLibraryStore::instance();
        // For a new entry a blank name becomes the item label; for an existing one, below, a blank
        // name keeps the old name.
        if (!existing) {
            co_await store.saveTextItem(kind, entry.content, nameOr(entry.name, TemplateKindX::itemLabel(kind)));
            co_return;
        }
        // A rename done before a failing content update stays.
        co_await store.rename(existing->id, nameOr(entry.name, existing->name));
        co_await store.updateTextContent(existing->id, entry.content);
    };
    // The dialog saves while it is open; a failed save (which may have renamed) leaves it open.
    auto tried = std::make_shared<bool>(false);
    // Named: GCC 12 destroys a closure temporary in a co_await operand twice.
    LibraryScreenDialogs::SaveText saveEntry = [save, kind, existing, tried](LibraryScreenDialogs::TextEntry entry) {
        *tried = true;
        // The flag is set before the save starts and is shared, so copies of this callback report
        // to the same place.
        return save(kind, existing, std::move(entry));
    };
    QCoro::Task<bool> editing =
        LibraryScreenDialogs::editText(context, title, TemplateKindX::itemLabel(kind), initial, std::move(saveEntry));
    const bool saved = co_await std::move(editing);
    // An attempt is enough for a reload, even if the user then cancels: a save that failed at the
    // content may already have stored the new name, and the card would go on showing the old one.
    if (self && (saved || *tried)) {
        co_await reload();
    }
}

// Shows the text and, if the dialog is answered with edit, goes on to editTextItem(), which reads
// the text again. An unreadable text ends here without a dialog.
QCoro::Task<> LibraryScreen::previewTextItem(TemplateItem item)
{
    QPointer<LibraryScreen> self(this);
    const ScreenContext context = m_context;
    QString text;
    try {
        text = co_await TemplateLibraryStore::instance().readTextContent(item);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self) {
        co_return;
    }
    const bool edit = co_await LibraryScreenDialogs::previewText(context, item.name, text);
    if (edit && self) {
        co_await editTextItem(item.kind, item);
    }
}

QCoro::Task<> LibraryScreen::previewVideo(TemplateItem item)
{
    // The entry comes from an earlier listing and its file may have gone since, so this is checked
    // at the tap and reported instead of opening a player on nothing.
    if (!MediaCache::isLocalFile(item.filePath)) {
        showNotice(m_context, QStringLiteral("文件不存在"));
        co_return;
    }
    co_await VideoPreviewDialog::show(m_context, item.filePath, item.name, false);
}

QCoro::Task<> LibraryScreen::previewImage(TemplateItem item)
{
    // The same check as for videos, made before the dialog opens.
    if (!MediaCache::isLocalFile(item.filePath)) {
        showNotice(m_context, QStringLiteral("文件不存在"));
        co_return;
    }
    co_await showImagePreview(m_context, item.name, item.filePath);
}

QCoro::Task<> LibraryScreen::togglePin(TemplateItem item)
{
    // Asks for the opposite of the state on the card: a pinnedAt of 0 passes true and pins, a
    // positive one passes false and unpins. The empty prefix makes a failure silent.
    co_await changeThenReload(ignoringResult(TemplateLibraryStore::instance().setPinned(item.id, item.pinnedAt < 1)),
                              {});
}

QCoro::Task<> LibraryScreen::remove(TemplateItem item)
{
    QPointer<LibraryScreen> self(this);
    const QList<AlertDialog::Action> actions{{QStringLiteral("取消"), AlertDialog::ActionStyle::Text},
                                             {QStringLiteral("删除"), AlertDialog::ActionStyle::Filled}};
    const std::optional<int> answer = co_await AlertDialog::show(
        m_context, QStringLiteral("删除模版"),
        QStringLiteral("确定删除「") + item.name + QStringLiteral("」？本地副本会一并删除。"), actions);
    // The answer is an index into `actions`, so 1 is the delete button and the order of that list
    // matters. Cancel gives 0, and a missing answer also differs from 1, so both leave the entry
    // alone.
    if (answer != 1 || !self) {
        co_return;
    }
    co_await changeThenReload(ignoringResult(TemplateLibraryStore::instance().remove(item.id)), {});
}

QCoro::Task<> LibraryScreen::rename(TemplateItem item)
{
    QPointer<LibraryScreen> self(this);
    // The dialog starts with the present name. No answer means no rename.
    const std::optional<QString> name =
        co_await LibraryScreenDialogs::askName(m_context, QStringLiteral("重命名"), item.name, QStringLiteral("保存"));
    if (!name || !self) {
        co_return;
    }
    // The empty prefix keeps a failed rename silent; the list then stays as it was and shows the
    // old name.
    co_await changeThenReload(ignoringResult(TemplateLibraryStore::instance().rename(item.id, *name)), {});
}

// Does not use changeThenReload(), because the tab has to change between the move and the new
// listing. A failure is reported and leaves tab and list as they are.
QCoro::Task<> LibraryScreen::move(TemplateItem item)
{
    QPointer<LibraryScreen> self(this);
    const ScreenContext context = m_context;
    const std::optional<TemplateKind> target = co_await LibraryScreenDialogs::chooseMoveTarget(context, item);
    if (!target || !self) {
        co_return;
    }
    try {
        co_await TemplateLibraryStore::instance().moveKind(item.id, *target);
    } catch (const std::exception& error) {
        if (self) {
            showNotice(context, QStringLiteral("移动失败：") + failureMessage(error));
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    {
        // Switching the tab would emit currentChanged and start a reload of its own, beside the
        // one awaited below. The blocker ends with this scope, so later clicks on the tabs work as
        // usual.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(int(tabKinds().indexOf(*target)));
    }
    // kind() now gives the target, so this lists the tab the entry moved to. Awaiting it puts the
    // notice after the new list is in place.
    co_await reload();
    if (self) {
        showNotice(context, QStringLiteral("已移到") + TemplateKindX::label(*target));
    }
}
