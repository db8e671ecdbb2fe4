/*
 * Lets the user choose a library entry or a local file and closes the enclosing OverlayDialog with
 * its path. A change of kind or gender stores the new value, calls refresh to bring the widgets in
 * line and starts reload, which lists the entries and fills the grid. Tile clicks and finished
 * imports both end in choose. The coroutines may resume after the dialog is gone, so they hold a
 * QPointer to it, and a load counter discards lists that a newer load has overtaken.
 */
#include "widgets/library_picker_dialog.h"

#include "core/failures.h"
#include "services/template_library_store.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_title_row.h"
#include "widgets/file_open_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/library_dialogs.h"
#include "widgets/library_tile.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/paragraph_label.h"
#include "widgets/spinner.h"
#include "widgets/task_starter.h"
#include "widgets/tile_grid.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

constexpr int pickerHeight = 560;

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(CorvantaTheme::font(13, 700));
    return label;
}

}  // namespace

LibraryPickerDialog::LibraryPickerDialog(const ScreenContext& context, TemplateKind kind, QList<TemplateKind> kinds,
                                         QWidget* parent)
    : CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}}, parent),
      m_context(context), m_kind(kind), m_kinds(std::move(kinds))
{
    setObjectName(QStringLiteral("cvLibraryPicker"));
    setPadding(QMargins(20, 18, 20, 16));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_title = new DialogTitleRow(QString(), this);
    connect(m_title, &DialogTitleRow::closeRequested, this, [this] {
        // Looked up at the click, because this widget is constructed before it is placed in its
        // dialog.
        if (OverlayDialog* dialog = OverlayDialog::of(this)) {
            dialog->dismiss();
        }
    });
    column->addWidget(m_title);
    m_hint = new ParagraphLabel(this);
    CorvantaTheme::setTextRole(m_hint, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_hint);

    // A single kind leaves nothing to choose, so no chips are built and the chip loop in refresh
    // has nothing to do.
    if (m_kinds.size() > 1) {
        column->addWidget(heading(QStringLiteral("图库来源"), this));
        auto* chips = new QWidget(this);
        auto* flow = new FlowLayout(chips, 8, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        // Chips are appended in the order of m_kinds; refresh pairs both lists by index, so they
        // must stay aligned.
        for (TemplateKind offered : m_kinds) {
            auto* chip = new ChoiceChip(TemplateKindX::label(offered), offered == m_kind, chips);
            connect(chip, &ChoiceChip::chosen, this, [this, offered] { setKind(offered); });
            flow->addWidget(chip);
            m_kindChips.append(chip);
        }
        column->addWidget(chips);
    }

    m_genderRow = new QWidget(this);
    auto* genders = new QHBoxLayout(m_genderRow);
    genders->setContentsMargins(0, 0, 0, 0);
    genders->setSpacing(8);
    // The initial selection matches the default of m_gender.
    m_female = new ChoiceChip(VoiceGenderX::label(VoiceGender::female), true, m_genderRow);
    m_male = new ChoiceChip(VoiceGenderX::label(VoiceGender::male), false, m_genderRow);
    connect(m_female, &ChoiceChip::chosen, this, [this] { setGender(VoiceGender::female); });
    connect(m_male, &ChoiceChip::chosen, this, [this] { setGender(VoiceGender::male); });
    genders->addWidget(m_female);
    genders->addWidget(m_male);
    genders->addStretch(1);
    column->addWidget(m_genderRow);

    // The order in which pages are added matters: 0 is the spinner, 1 the empty text, 2 the grid,
    // and refresh selects them by these numbers.
    m_body = new QStackedWidget(this);
    auto* loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(32, 3, CorvantaTheme::primary(), loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_empty = new QLabel(m_body);
    m_empty->setAlignment(Qt::AlignCenter);
    CorvantaTheme::setTextRole(m_empty, CorvantaTheme::TextRole::Muted);
    m_body->addWidget(m_empty);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the width left for the grid from depending on the number of
    // entries.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid = new TileGrid(150, 10, 0.82);
    // The scroll area takes ownership of the grid, which is why it was created without a parent.
    m_scroll->setWidget(m_grid);
    m_body->addWidget(m_scroll);
    column->addWidget(m_body, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    m_useLocal = new QPushButton(QStringLiteral("仅用本机文件（不入库）"), this);
    CorvantaTheme::setRole(m_useLocal, CorvantaTheme::Role::Text);
    m_useLocal->setCursor(Qt::PointingHandCursor);
    connect(m_useLocal, &QPushButton::clicked, this, [this] { startTask(this, m_context, importFromDisk(false)); });
    actions->addWidget(m_useLocal);
    m_import = new QPushButton(MaterialIcons::icon(mi::create_new_folder, Qt::white, 18),
                               QStringLiteral("从本机导入并选用"), this);
    CorvantaTheme::setRole(m_import, CorvantaTheme::Role::Filled);
    m_import->setCursor(Qt::PointingHandCursor);
    connect(m_import, &QPushButton::clicked, this, [this] { startTask(this, m_context, importFromDisk(true)); });
    actions->addWidget(m_import);
    column->addLayout(actions);

    // Must come after all widgets exist, since refresh writes to them. m_loading starts as true,
    // so the spinner page shows until the first list arrives.
    refresh();
    startTask(this, m_context, reload());
}

// The height ignores the width and the content, so changing kind does not resize the card. Shadow
// margins are added on top: with 10 above and 20 below, the result would be 560 + 30 = 590.
int LibraryPickerDialog::heightForWidth(int) const
{
    return pickerHeight + shadowMargins().top() + shadowMargins().bottom();
}

// The previous entries stay in m_items until the new list arrives; reload sets m_loading, which
// hides them behind the spinner.
void LibraryPickerDialog::setKind(TemplateKind kind)
{
    m_kind = kind;
    refresh();
    startTask(this, m_context, reload());
}

// The gender survives a switch to another kind, since setKind leaves it alone and reload passes it
// on only for voices.
void LibraryPickerDialog::setGender(VoiceGender gender)
{
    m_gender = gender;
    refresh();
    startTask(this, m_context, reload());
}

// Derives what the widgets show from the state fields and changes none of those fields, so it can
// be repeated after any state change.
void LibraryPickerDialog::refresh()
{
    m_title->setTitle(QStringLiteral("选择") + TemplateKindX::itemLabel(m_kind));
    m_hint->setText(QStringLiteral("优先从") + TemplateKindX::label(m_kind) +
                    QStringLiteral("选用；库中没有时再从本机导入。"));
    for (int i = 0; i < m_kindChips.size(); ++i) {
        m_kindChips[i]->setSelected(m_kinds[i] == m_kind);
    }
    m_genderRow->setVisible(m_kind == TemplateKind::voice);
    m_female->setSelected(m_gender == VoiceGender::female);
    m_male->setSelected(m_gender == VoiceGender::male);
    m_empty->setText(TemplateKindX::label(m_kind) + QStringLiteral("还是空的\n可从本机导入并加入模版库"));
    // Loading is tested first, because m_items may still hold the previous kind's entries at that
    // time.
    if (m_loading) {
        m_body->setCurrentIndex(0);
    } else if (m_items.isEmpty()) {
        m_body->setCurrentIndex(1);
    } else {
        m_body->setCurrentIndex(2);
    }
}

QCoro::Task<> LibraryPickerDialog::reload()
{
    // Taken before the await; afterwards it must be tested before any member is read,
    // m_loadGeneration included.
    QPointer<LibraryPickerDialog> self(this);
    // If load 1 is still running when a kind change starts load 2, the counter is 2 when load 1
    // resumes. Its list is dropped and m_loading stays true for load 2 to clear.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    refresh();
    const TemplateKind kind = m_kind;
    const std::optional<VoiceGender> gender =
        kind == TemplateKind::voice ? std::optional<VoiceGender>(m_gender) : std::nullopt;
    QList<TemplateItem> items;
    try {
        items = co_await TemplateLibraryStore::instance().list(kind, gender);
    } catch (const std::exception&) {
        // An unreadable library lists as empty; nothing to undo.
    }
    // A newer load (another kind or gender) wins.
    if (!self || generation != m_loadGeneration) {
        co_return;
    }
    // The order matters: showItems builds tiles from m_items, and refresh picks the page from both
    // m_loading and m_items.
    m_items = std::move(items);
    m_loading = false;
    showItems();
    refresh();
}

void LibraryPickerDialog::showItems()
{
    // The factory indexes m_items when it is called, so the list and the count given here must
    // change together. The click handler holds its own copy of the path and does not need the
    // list.
    m_grid->setTiles(int(m_items.size()), [this](int index, QWidget* parent) -> QWidget* {
        auto* tile = new LibraryTile(m_items[index], parent);
        const QString path = m_items[index].filePath;
        connect(tile, &LibraryTile::clicked, this, [this, path] { choose(path); });
        return tile;
    });
}

void LibraryPickerDialog::choose(const QString& path)
{
    // Outside an OverlayDialog there is nothing to close, and the choice has no effect.
    if (OverlayDialog* dialog = OverlayDialog::of(this)) {
        dialog->closeWith(path);
    }
}

// Asks for the file, then for a gender if it is a voice, then for a name, and imports last, so
// cancelling at any question leaves the library unchanged. With store false, the picked path is
// returned directly.
QCoro::Task<> LibraryPickerDialog::importFromDisk(bool store)
{
    QPointer<LibraryPickerDialog> self(this);
    // Context and kind are copied so that every later step uses the values from the start, even if
    // the widget's own kind changes or the widget is deleted.
    const ScreenContext context = m_context;
    const TemplateKind kind = m_kind;
    auto& files = context.read(fileOpenDialogProvider);
    const std::optional<QString> picked = co_await files.pickFile(window(), FileOpenDialog::requestFor(kind));
    if (!picked || !self) {
        co_return;
    }
    if (!store) {
        choose(*picked);
        co_return;
    }
    std::optional<VoiceGender> gender;
    if (kind == TemplateKind::voice) {
        gender = co_await LibraryDialogs::askVoiceGender(context, true);
        if (!gender || !self) {
            co_return;
        }
        m_gender = *gender;
        refresh();
    }
    // Only the last suffix is dropped: "take.one.mp3" suggests the name "take.one".
    const QString baseName = QFileInfo(*picked).completeBaseName();
    const std::optional<QString> name =
        co_await LibraryDialogs::askName(context, QStringLiteral("加入") + TemplateKindX::label(kind), baseName);
    if (!name || !self) {
        co_return;
    }
    try {
        const TemplateItem item = co_await TemplateLibraryStore::instance().importFile(kind, *picked, *name, gender);
        // The dialog may have closed during the import; then neither the result nor a failure is
        // reported. Otherwise the path chosen is the one in the returned item, not the path the
        // user picked.
        if (self) {
            choose(item.filePath);
        }
    } catch (const std::exception& failure) {
        if (self) {
            showNotice(context, QStringLiteral("导入失败：") + failureMessage(failure));
        }
    }
}
