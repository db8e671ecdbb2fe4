/*
 * Shows one language variant for editing: a status line, a row for each step with its speech, dub
 * and preview, and the finished film. The widget holds no variant data; refresh() looks the
 * variant up by its code and brings the widgets in line with it, so it has to run after each
 * change of the state. User actions go the other way, through the state's variant stages, whose
 * changes return with the next refresh(). The m_applying flag separates the two directions, so
 * that text set by refresh() is not taken for typing.
 */
#include "features/ugc/ugc_locale_variant_editor.h"

#include "features/ugc/ugc_locale_stages.h"
#include "features/ugc/ugc_media_thumb.h"
#include "features/ugc/ugc_studio_state.h"
#include "models/ugc_langs.h"
#include "theme/corvanta_theme.h"
#include "widgets/local_path_line.h"
#include "widgets/paragraph_label.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

UgcLocaleVariantEditor::UgcLocaleVariantEditor(const ScreenContext& context, UgcStudioState& state, const QString& code,
                                               PreviewVideo previewVideo, QWidget* parent)
    : QWidget(parent), m_context(context), m_state(state), m_code(code), m_preview(std::move(previewVideo))
{
    setObjectName(QStringLiteral("cvLocaleVariantEditor"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    m_title = new QLabel(UgcLangs::label(code), this);
    m_title->setFont(CorvantaTheme::font(15, QFont::Bold));
    names->addWidget(m_title);
    m_status = new ParagraphLabel(this);
    m_status->setFont(CorvantaTheme::font(12));
    names->addWidget(m_status);
    header->addLayout(names, 1);
    m_merge = new QPushButton(this);
    CorvantaTheme::setRole(m_merge, CorvantaTheme::Role::Outlined);
    connect(m_merge, &QPushButton::clicked, this,
            [this] { startTask(this, m_context, m_state.variants().mergeFilm(m_code)); });
    header->addWidget(m_merge, 0, Qt::AlignTop);
    column->addLayout(header);

    m_rowsBox = new QWidget(this);
    m_rows = new QVBoxLayout(m_rowsBox);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(10);
    column->addWidget(m_rowsBox);

    m_film = new QWidget(this);
    auto* film = new QVBoxLayout(m_film);
    film->setContentsMargins(0, 0, 0, 0);
    film->setSpacing(6);
    auto* divider = new QWidget(m_film);
    CorvantaTheme::setRole(divider, CorvantaTheme::Role::Divider);
    film->addWidget(divider);
    auto* filmTitle = new QLabel(QStringLiteral("成片"), m_film);
    filmTitle->setFont(CorvantaTheme::font(13, QFont::DemiBold));
    film->addWidget(filmTitle);
    m_poster = new UgcMediaThumb(
        UgcLangs::label(code) + QStringLiteral(" · 成片预览"), UgcMediaThumb::Kind::Video,
        [this] {
            // Looked up at the tap instead of captured, because the entry may have moved or lost
            // its film since the thumb was made.
            const UgcLocaleVariant* variant = findLocale(m_state.locales, m_code);
            if (variant && variant->mergedUrl) {
                preview(*variant->mergedUrl, QStringLiteral("语言变成片预览"), true);
            }
        },
        m_film);
    film->addWidget(m_poster, 0, Qt::AlignLeft);
    // An empty holder that keeps the place in the layout; showPath() puts a new path line into it
    // whenever the path changes.
    m_filmPathHolder = new QWidget(m_film);
    auto* pathBox = new QVBoxLayout(m_filmPathHolder);
    pathBox->setContentsMargins(0, 0, 0, 0);
    film->addWidget(m_filmPathHolder);
    column->addWidget(m_film);

    // Has to come last, as it uses the widgets made above.
    refresh();
}

// isVisibleTo() asks whether the film part would show if the editor did, so the answer is right
// even before the editor itself is on screen.
UgcMediaThumb* UgcLocaleVariantEditor::filmThumb() const { return m_film->isVisibleTo(this) ? m_poster : nullptr; }

QString UgcLocaleVariantEditor::statusText() const { return m_status->text(); }

QPlainTextEdit* UgcLocaleVariantEditor::speechField(int index) const
{
    return index >= 0 && index < m_rowWidgets.size() && m_rowWidgets.at(index).box->isVisibleTo(this)
               ? m_rowWidgets.at(index).field
               : nullptr;
}

QPushButton* UgcLocaleVariantEditor::dubButton(int index) const
{
    return index >= 0 && index < m_rowWidgets.size() ? m_rowWidgets.at(index).dub : nullptr;
}

void UgcLocaleVariantEditor::refresh()
{
    UgcLocaleVariant* variant = findLocale(m_state.locales, m_code);
    if (!variant) {
        hide();
        return;
    }
    // Drawn as the variant holds it: its lists are brought to the step count only where the
    // stages use them, so a deleted step never takes the entries with it.
    const int count = int(m_state.steps.size());
    const bool busy = m_state.aiBusy();
    const int revision = m_state.localeScriptRevision.value(m_code, 0);
    // setPlainText() emits textChanged, and without this flag the handler in addRow() would pass
    // it to onSpeechChanged(), which drops the step's dub. It must be cleared again before the
    // user can type.
    m_applying = true;

    const bool failed = variant->status == u"failed";
    // An error text wins over the status label even when the status is not "failed": after a
    // failed dub of a single step it is shown in the muted colour.
    m_status->setText(variant->error && !variant->error->isEmpty() ? *variant->error : variant->statusLabel());
    CorvantaTheme::setTextRole(m_status, failed ? CorvantaTheme::TextRole::Error : CorvantaTheme::TextRole::Muted);

    const bool hasFilm = variant->mergedUrl && !variant->mergedUrl->isEmpty();
    m_merge->setVisible(UgcLocaleStages::allLocalDubs(*variant, count));
    m_merge->setText(hasFilm ? QStringLiteral("重新合并成片") : QStringLiteral("合并成片"));
    m_merge->setEnabled(!busy);

    const bool anySpeech = std::any_of(variant->speeches.begin(), variant->speeches.end(),
                                       [](const QString& speech) { return !speech.trimmed().isEmpty(); });
    // While the first script is being written the rows already stand there with empty fields. In
    // the other states, such as "dubbing" or "failed", they need at least one speech.
    const bool showRows = anySpeech || variant->status == u"scripts_ready" || variant->status == u"ready" ||
                          variant->status == u"scripting";
    m_rowsBox->setVisible(showRows);
    // Rows are added but never removed; the surplus is hidden and used again. Going from five
    // steps to three hides the last two rows.
    while (m_rowWidgets.size() < count) {
        addRow();
    }
    for (int i = 0; i < m_rowWidgets.size(); ++i) {
        m_rowWidgets[i].box->setVisible(i < count);
        if (i < count) {
            // value(i) yields an empty entry where the variant's lists are shorter than the step
            // count.
            applyRow(i, variant->speeches.value(i), variant->localDubPaths.value(i), revision, busy);
        }
    }
    applyFilm(variant->mergedUrl, hasFilm);
    m_applying = false;
    show();
}

void UgcLocaleVariantEditor::addRow()
{
    // The row's position is captured by the handlers below. It stays right because rows are only
    // appended; removing or reordering them would send edits and dubs to the wrong step.
    const int index = int(m_rowWidgets.size());
    Row row;
    row.box = new QWidget(m_rowsBox);
    auto* column = new QVBoxLayout(row.box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QString caption = QStringLiteral("口播 speech · 第%1段").arg(index + 1);
    row.caption = new QLabel(caption, row.box);
    row.caption->setFont(CorvantaTheme::font(12, QFont::DemiBold));
    CorvantaTheme::setTextRole(row.caption, CorvantaTheme::TextRole::Muted);
    column->addWidget(row.caption);
    row.field = new QPlainTextEdit(row.box);
    row.field->setAccessibleName(caption);
    row.field->setPlaceholderText(caption);
    row.field->setTabChangesFocus(true);
    const int line = row.field->fontMetrics().lineSpacing();
    // The field grows from one line to four, plus 28 pixels: with a line spacing of 16 that is 44
    // to 92.
    row.field->setMinimumHeight(line + 28);
    row.field->setMaximumHeight(4 * line + 28);
    connect(row.field, &QPlainTextEdit::textChanged, this, [this, index] {
        if (!m_applying) {
            // Goes through the stored row, as the local `row` is gone by the time the signal
            // arrives.
            m_state.variants().onSpeechChanged(m_code, index, m_rowWidgets.at(index).field->toPlainText());
        }
    });
    column->addWidget(row.field);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    row.dub = new QPushButton(row.box);
    CorvantaTheme::setRole(row.dub, CorvantaTheme::Role::Outlined);
    connect(row.dub, &QPushButton::clicked, this,
            [this, index] { startTask(this, m_context, m_state.variants().dubOneStep(m_code, index)); });
    actions->addWidget(row.dub);
    row.preview = new QPushButton(QStringLiteral("预览本段配音"), row.box);
    CorvantaTheme::setRole(row.preview, CorvantaTheme::Role::Text);
    connect(row.preview, &QPushButton::clicked, this, [this, index] {
        const UgcLocaleVariant* variant = findLocale(m_state.locales, m_code);
        // The file is tested again at the click, since it may have been removed after the button
        // was drawn.
        if (variant && UgcLocaleStages::hasLocalDub(*variant, index)) {
            preview(*variant->localDubPaths.at(index), QStringLiteral("变体配音预览"), false);
        }
    });
    actions->addWidget(row.preview);
    actions->addStretch(1);
    column->addLayout(actions);
    row.pathHolder = new QWidget(row.box);
    auto* pathBox = new QVBoxLayout(row.pathHolder);
    pathBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(row.pathHolder);
    m_rows->addWidget(row.box);
    m_rowWidgets.append(row);
}

void UgcLocaleVariantEditor::applyRow(int index, const QString& speech, const std::optional<QString>& dub, int revision,
                                      bool busy)
{
    Row& row = m_rowWidgets[index];
    // A new script run replaces the texts shown; beyond that the field shows what the variant
    // holds (a typed edit is already there, so typing never resets the field).
    const QString identity = QStringLiteral("locale-%1-speech-%2-r%3").arg(m_code).arg(index).arg(revision);
    // setPlainText() moves the cursor to the start and clears the undo history, so it must not run
    // on each refresh. The first script run of "en" gives its first field the identity
    // "locale-en-speech-0-r1".
    if (row.identity != identity || row.field->toPlainText() != speech) {
        row.identity = identity;
        row.field->setPlainText(speech);
    }
    const bool stepBusy = m_state.variants().isStepDubBusy(m_code, index);
    // Locked while this step is being dubbed, because an edit would drop the very dub that is on
    // its way.
    row.field->setEnabled(!busy && !stepBusy);
    const UgcLocaleVariant* variant = findLocale(m_state.locales, m_code);
    const bool hasDub = variant && UgcLocaleStages::hasLocalDub(*variant, index);
    row.dub->setText(stepBusy ? QStringLiteral("配音中…")
                              : (hasDub ? QStringLiteral("重新配音本段") : QStringLiteral("配音本段")));
    row.dub->setEnabled(!busy && !stepBusy && !speech.trimmed().isEmpty());
    row.preview->setVisible(hasDub);
    // `dub` is read only when hasDub is true, which already proves that the same entry is set and
    // not empty.
    showPath(m_context, row.pathHolder, row.path, row.shownPath, hasDub ? *dub : QString());
}

void UgcLocaleVariantEditor::applyFilm(const std::optional<QString>& film, bool hasFilm)
{
    m_film->setVisible(hasFilm);
    // The poster is the first frame of the last step; without steps the picture is cleared.
    const std::shared_ptr<UgcStudioStep> last = m_state.steps.isEmpty() ? nullptr : m_state.steps.last();
    if (last) {
        m_poster->setPicture(last->firstFrameLocalPath, last->firstFrameUrl);
    } else {
        m_poster->setPicture(std::nullopt, std::nullopt);
    }
    showPath(m_context, m_filmPathHolder, m_filmPath, m_filmShownPath, hasFilm ? *film : QString());
}

void UgcLocaleVariantEditor::showPath(const ScreenContext& context, QWidget* holder, LocalPathLine*& line,
                                      QString& shown, const QString& path)
{
    // An unchanged path keeps its widget, which spares a rebuild on each refresh. `line` and
    // `shown` belong to the caller, one pair for each row and one for the film, and must be
    // changed together.
    if (shown == path && (line || path.isEmpty())) {
        return;
    }
    // Deleting the widget also takes it out of the holder's layout, and deleting a null pointer
    // does nothing on the first call.
    delete line;
    line = nullptr;
    shown = path;
    if (!path.isEmpty()) {
        line = new LocalPathLine(context, path, std::nullopt, 12, holder);
        holder->layout()->addWidget(line);
    }
}

void UgcLocaleVariantEditor::preview(const QString& path, const QString& title, bool film)
{
    if (!m_preview) {
        return;
    }
    // The write-back may come after the studio has closed, so it holds a guarded pointer to the
    // state and does not use the editor itself.
    QPointer<UgcStudioState> state(&m_state);
    // Copied because `path` refers to the variant's own entry, which the write-back replaces and
    // an edit may clear while the preview is open.
    const QString previewed = path;
    m_preview(path, title, [state, previewed, film](const QString& written) {
        if (studioOpen(state)) {
            state->variants().writeBackPreview(previewed, written, film);
        }
    });
}
