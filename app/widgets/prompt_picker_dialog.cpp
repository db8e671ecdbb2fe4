/*
 * Lists the stored prompts as clickable rows and closes the surrounding dialog with the chosen
 * text. The constructor builds three stacked pages and starts reload, which reads names and texts
 * from the store; refresh then turns m_loading, m_items and m_texts into the visible page. A row
 * click and createAndUse both end in choose, which hands the text to the dialog. Both coroutines
 * watch the picker through a QPointer, because it can be destroyed while they are suspended.
 */
#include "widgets/prompt_picker_dialog.h"

#include "core/failures.h"
#include "services/template_library_store.h"
#include "theme/corvanta_theme.h"
#include "theme/material_icons.h"
#include "widgets/dialog_title_row.h"
#include "widgets/elided_label.h"
#include "widgets/library_dialogs.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/paragraph_label.h"
#include "widgets/spinner.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

constexpr int pickerHeight = 520;

// One stored prompt: the name in bold and up to three lines of its text.
class PromptItem : public QAbstractButton {
public:
    PromptItem(const QString& name, const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setText(name);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(4);
        auto* title = new QLabel(name, this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(CorvantaTheme::font(14, 700));
        column->addWidget(title);
        auto* body = new ElidedLabel(text.isEmpty() ? QStringLiteral("（空）") : text, 3, this);
        body->setColor(CorvantaTheme::muted());
        column->addWidget(body);
        // The labels cover most of the row, so they let mouse events through to the button
        // beneath. This has to run after the children are created, since findChildren sees only
        // those that exist.
        for (QWidget* child : findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CorvantaTheme::outlineVariant(), 1));
        painter.setBrush(underMouse() ? CorvantaTheme::withOpacity(CorvantaTheme::primary(), 0.06)
                                      : CorvantaTheme::fieldBackground());
        // A 1 pixel pen is centred on its path, so the half pixel inset keeps the outline inside
        // the widget: in a row 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to
        // 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
    void enterEvent(QEnterEvent* event) override
    {
        // The fill depends on underMouse(), so entering and leaving must each ask for a repaint.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
};

}  // namespace

PromptPickerDialog::PromptPickerDialog(const ScreenContext& context, QWidget* parent)
    : CardFrame(CardFrame::Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 20, {}}, parent),
      m_context(context)
{
    setObjectName(QStringLiteral("cvPromptPicker"));
    setPadding(QMargins(20, 18, 20, 16));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = new DialogTitleRow(QStringLiteral("选择 Prompt"), this);
    connect(title, &DialogTitleRow::closeRequested, this, [this] {
        if (OverlayDialog* dialog = OverlayDialog::of(this)) {
            dialog->dismiss();
        }
    });
    column->addWidget(title);
    auto* hint = new ParagraphLabel(QStringLiteral("从 Prompt 库选用常用提示词；也可新建一条并立即使用。"), this);
    CorvantaTheme::setTextRole(hint, CorvantaTheme::TextRole::Muted);
    column->addWidget(hint);

    // The order in which pages are added sets their index, and refresh relies on it: 0 is the
    // spinner, 1 the empty notice, 2 the list. A new page belongs at the end, or refresh must
    // change too.
    m_body = new QStackedWidget(this);
    auto* loading = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(32, 3, CorvantaTheme::primary(), loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    auto* empty = new QLabel(QStringLiteral("Prompt 库还是空的"), m_body);
    empty->setAlignment(Qt::AlignCenter);
    CorvantaTheme::setTextRole(empty, CorvantaTheme::TextRole::Muted);
    m_body->addWidget(empty);
    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 6, 0);
    m_listLayout->setSpacing(8);
    scroll->setWidget(m_list);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* create = new QPushButton(MaterialIcons::icon(mi::add, Qt::white, 18), QStringLiteral("新建并选用"), this);
    CorvantaTheme::setRole(create, CorvantaTheme::Role::Filled);
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QPushButton::clicked, this, [this] { startTask(this, m_context, createAndUse()); });
    actions->addWidget(create);
    column->addLayout(actions);

    // Both calls reach m_body, and reload later fills m_listLayout, so they come after the pages
    // are built.
    refresh();
    startTask(this, m_context, reload());
}

int PromptPickerDialog::heightForWidth(int) const
{
    // The height ignores the width and the content, so the dialog keeps its size when the spinner
    // gives way to the list. The shadow margins are added on top of the card's own height.
    return pickerHeight + shadowMargins().top() + shadowMargins().bottom();
}

void PromptPickerDialog::refresh()
{
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    m_body->setCurrentIndex(m_items.isEmpty() ? 1 : 2);
    // Rows are rebuilt from nothing. takeAt gives up the layout item but does not delete its
    // widget, so each is deleted separately; the trailing stretch has no widget, and deleting null
    // does nothing.
    while (QLayoutItem* old = m_listLayout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    for (const TemplateItem& item : m_items) {
        const QString text = m_texts.value(item.id);
        auto* row = new PromptItem(item.name, text, m_list);
        // The row captures its own copy of the text and trims it only when picked, so the preview
        // is made from the text as it was read.
        connect(row, &QAbstractButton::clicked, this, [this, text] { choose(text.trimmed()); });
        m_listLayout->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    m_listLayout->addStretch(1);
}

QCoro::Task<> PromptPickerDialog::reload()
{
    QPointer<PromptPickerDialog> self(this);
    m_loading = true;
    refresh();
    // Results gather in locals and reach the members together after the last read, so refresh
    // never shows a half loaded list. After each wait `self` is tested before any member is
    // touched.
    QList<TemplateItem> items;
    QHash<QString, QString> texts;
    auto& store = TemplateLibraryStore::instance();
    try {
        items = co_await store.list(TemplateKind::prompt);
    } catch (const std::exception&) {
        // An unreadable library shows as empty.
    }
    if (!self) {
        co_return;
    }
    for (const TemplateItem& item : items) {
        try {
            texts.insert(item.id, co_await store.readTextContent(item));
        } catch (const std::exception&) {
            // An unreadable text shows as empty; the others still load.
            texts.insert(item.id, QString());
        }
        if (!self) {
            co_return;
        }
    }
    if (!self) {
        co_return;
    }
    m_items = std::move(items);
    m_texts = std::move(texts);
    m_loading = false;
    refresh();
}

void PromptPickerDialog::choose(const QString& text)
{
    if (OverlayDialog* dialog = OverlayDialog::of(this)) {
        dialog->closeWith(text);
    }
}

QCoro::Task<> PromptPickerDialog::createAndUse()
{
    QPointer<PromptPickerDialog> self(this);
    // The new prompt's dialog saves while it is open, and stays open when the save fails.
    auto save = [](LibraryDialogs::NewPrompt entered) -> QCoro::Task<QString> {
        const QString trimmed = entered.name.trimmed();
        // A name of spaces only trims to nothing and is stored as "Prompt".
        const QString name = trimmed.isEmpty() ? QStringLiteral("Prompt") : trimmed;
        auto& store = TemplateLibraryStore::instance();
        const TemplateItem item = co_await store.savePrompt(entered.content, name);
        // The text is read back from the stored item, so the picker returns what the library gives
        // for it and not the raw entry.
        co_return co_await store.readTextContent(item);
    };
    const std::optional<QString> text = co_await LibraryDialogs::askNewPrompt(m_context, save);
    // Without a text nothing was chosen, and the picker stays open for another pick.
    if (text && self) {
        choose(*text);
    }
}
