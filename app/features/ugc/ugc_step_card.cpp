/*
 * Lays out one storyboard step once and afterwards only updates the widgets it built. The page
 * calls apply() with a view; if it differs from the stored one, the view is stored and refresh()
 * writes it into the widgets, with refreshPaths() rebuilding the path lines when a local path
 * changed. In the other direction, clicks go through run(), which hands the page's callback the
 * step's current index, and typing goes to speechChanged. The stored m_view links both directions:
 * it is what apply() compares with, what the callbacks take their index from and where typed
 * speech is noted.
 */
#include "features/ugc/ugc_step_card.h"

#include "features/ugc/ugc_media_thumb.h"
#include "features/ugc/ugc_story_stages.h"
#include "theme/corvanta_theme.h"
#include "theme/material_glyphs.h"
#include "widgets/captioned_text_box.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_button.h"
#include "widgets/local_path_line.h"
#include "widgets/paragraph_label.h"
#include "widgets/stuck_job_actions.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

// None and the empty string both count as missing here, so a path or address stored as "" shows no
// video and no path line.
bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

QPushButton* actionButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// Builds the widgets without step data; several buttons start with an empty text that the first
// refresh() fills. The click handlers capture the card and read m_view when they run, so they need
// no reconnecting when the view changes.
UgcStepCard::UgcStepCard(const ScreenContext& context, Actions actions, QWidget* parent)
    : CardFrame(Style{CorvantaTheme::surface(), CorvantaTheme::hairline(), 1, 16, CorvantaTheme::shadowSm()}, parent),
      m_context(context), m_actions(std::move(actions))
{
    setPadding(QMargins(18, 14, 18, 14));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_number = new QLabel(this);
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setFixedSize(26, 26);
    m_number->setObjectName(QStringLiteral("cvUgcStepNumber"));
    header->addWidget(m_number);
    m_model = new QLabel(this);
    m_model->setFont(CorvantaTheme::font(14, QFont::Bold));
    header->addWidget(m_model);
    header->addStretch(1);
    m_status = new QLabel(this);
    m_status->setFont(CorvantaTheme::font(12));
    CorvantaTheme::setTextRole(m_status, CorvantaTheme::TextRole::Muted);
    header->addWidget(m_status);
    m_delete = new IconButton(mi::delete_outline, QStringLiteral("删除"), CorvantaTheme::muted(), 20, this);
    connect(m_delete, &QToolButton::clicked, this, [this] { run(m_actions.remove); });
    header->addWidget(m_delete);
    column->addLayout(header);

    m_speech = new CaptionedTextBox(QStringLiteral("口播 speech"), 1, 3, this);
    connect(m_speech->box(), &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_speech->text();
        // The typed text is noted in m_view before the page hears of it. When the page then
        // applies a view holding that same text, the speech no longer counts as a change and the
        // field is left alone while the user types. The comparison also keeps an unchanged text
        // from being reported.
        if (text != m_view.step.speech && m_actions.speechChanged) {
            m_view.step.speech = text;
            m_actions.speechChanged(m_view.index, text);
        }
    });
    column->addWidget(m_speech);

    m_prompt = actionButton(QStringLiteral("查看视觉 Prompt"), this);
    CorvantaTheme::setRole(m_prompt, CorvantaTheme::Role::Text);
    connect(m_prompt, &QPushButton::clicked, this, [this] { run(m_actions.editVisualPrompt); });
    column->addWidget(m_prompt, 0, Qt::AlignLeft);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(UgcMediaThumb::kHeight + 30);
    m_thumbRow = scroll;
    // Made without a parent because the scroll area takes ownership in setWidget(), which needs
    // the strip's layout to be in place already.
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_frameThumb = new UgcMediaThumb(
        QStringLiteral("首帧"), UgcMediaThumb::Kind::Image, [this] { run(m_actions.previewFirstFrame); }, strip);
    m_videoThumb = new UgcMediaThumb(
        QStringLiteral("原视频"), UgcMediaThumb::Kind::Video, [this] { run(m_actions.previewVideo); }, strip);
    m_dubThumb = new UgcMediaThumb(
        QStringLiteral("配音视频"), UgcMediaThumb::Kind::Video, [this] { run(m_actions.previewDub); }, strip);
    row->addWidget(m_frameThumb);
    row->addWidget(m_videoThumb);
    row->addWidget(m_dubThumb);
    row->addStretch(1);
    scroll->setWidget(strip);
    column->addWidget(scroll);

    m_paths = new QWidget(this);
    auto* paths = new QVBoxLayout(m_paths);
    paths->setContentsMargins(0, 0, 0, 0);
    paths->setSpacing(2);
    column->addWidget(m_paths);

    auto* buttons = new QWidget(this);
    auto* flow = new FlowLayout(buttons, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_frame = actionButton(QString(), buttons);
    CorvantaTheme::setRole(m_frame, CorvantaTheme::Role::Tonal);
    connect(m_frame, &QPushButton::clicked, this, [this] { run(m_actions.generateFirstFrame); });
    m_pick = actionButton(QString(), buttons);
    CorvantaTheme::setRole(m_pick, CorvantaTheme::Role::Outlined);
    connect(m_pick, &QPushButton::clicked, this, [this] { run(m_actions.pickFirstFrame); });
    m_other = actionButton(QStringLiteral("选用其它分镜首帧"), buttons);
    CorvantaTheme::setRole(m_other, CorvantaTheme::Role::Outlined);
    connect(m_other, &QPushButton::clicked, this, [this] { run(m_actions.useOtherFirstFrame); });
    m_video = actionButton(QString(), buttons);
    CorvantaTheme::setRole(m_video, CorvantaTheme::Role::Filled);
    connect(m_video, &QPushButton::clicked, this, [this] { run(m_actions.runVideo); });
    m_dub = actionButton(QString(), buttons);
    CorvantaTheme::setRole(m_dub, CorvantaTheme::Role::Tonal);
    connect(m_dub, &QPushButton::clicked, this, [this] { run(m_actions.dub); });
    m_original = actionButton(QStringLiteral("使用原音"), buttons);
    connect(m_original, &QPushButton::clicked, this, [this] { run(m_actions.useOriginalAudio); });
    for (QPushButton* button : {m_frame, m_pick, m_other, m_video, m_dub, m_original}) {
        flow->addWidget(button);
    }
    column->addWidget(buttons);

    m_note = new ParagraphLabel(this);
    m_note->setFont(CorvantaTheme::font(12));
    CorvantaTheme::setTextRole(m_note, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_note);

    m_error = new StuckJobActions(
        QString(),
        [this] {
            if (m_actions.cancelStuck) {
                m_actions.cancelStuck();
            }
        },
        false, this);
    column->addWidget(m_error);
}

// A local file or a remote address is enough, so a video whose download failed still counts and
// its buttons stay available.
bool UgcStepCard::hasVideo() const { return nonEmpty(m_view.step.localVideoPath) || nonEmpty(m_view.step.videoUrl); }

bool UgcStepCard::hasDub() const
{
    return nonEmpty(m_view.step.localDubVideoPath) || nonEmpty(m_view.step.dubVideoUrl);
}

// A callback the page left unset makes the click do nothing. The index is read at the click, so a
// card that was given another position reports the new one.
void UgcStepCard::run(const StepAction& action) const
{
    if (action) {
        action(m_view.index);
    }
}

// Stores the view first and redraws afterwards, because hasVideo(), hasDub() and refreshPaths()
// read m_view and not an argument. An equal view returns false without touching a widget.
bool UgcStepCard::apply(const View& view)
{
    // m_applied covers the first call: a view equal to a default View would otherwise match the
    // initial m_view and leave the card blank.
    if (m_applied && view == m_view) {
        return false;
    }
    const View old = m_view;
    const bool first = !m_applied;
    m_applied = true;
    m_view = view;
    // Index -1 marks "nothing shown before", which makes refresh() take its change-only branches
    // on the first drawing.
    refresh(first ? View{-1} : old);
    return true;
}

// Writes the whole of m_view into the widgets; `old` serves only to skip the path lines and the
// audio button's role when their inputs are the same.
void UgcStepCard::refresh(const View& old)
{
    ++m_redraws;
    const UgcStudioStep& step = m_view.step;
    // Steps are numbered from 1 on screen: index 0 shows as 1.
    const int n = m_view.index + 1;
    const bool busy = m_view.aiBusy;
    m_number->setText(QString::number(n));
    m_model->setText(UgcStoryStages::modelLabel(step.model));
    m_status->setVisible(step.status.has_value());
    // The original-audio label takes the place of the status text; with no status at all the label
    // is hidden either way.
    m_status->setText(step.useOriginalAudio ? QStringLiteral("原音") : step.status.value_or(QString()));
    m_delete->setEnabled(!busy);

    // Setting the text again would move the cursor to the start and drop the undo history, so an
    // equal text is left as it is. The blocker keeps this replacement from coming back as if the
    // user had typed it.
    if (m_speech->text() != step.speech) {
        // Replaced from outside (the scripts): the field shows the new text.
        const QSignalBlocker quiet(m_speech->box());
        m_speech->box()->setPlainText(step.speech);
    }

    const bool video = hasVideo();
    const bool dub = hasDub();
    m_thumbRow->setVisible(m_view.hasFirstFrame);
    // The row is hidden without a first frame, so its thumbnails are left as they were; thumbs()
    // checks the row first for that reason.
    if (m_view.hasFirstFrame) {
        m_frameThumb->setPicture(step.firstFrameLocalPath, step.firstFrameUrl);
        m_videoThumb->setVisible(video);
        m_dubThumb->setVisible(dub);
        // A video's thumbnail shows the step's first frame as its picture, hence the same two
        // arguments as for the frame itself.
        if (video) {
            m_videoThumb->setPicture(step.firstFrameLocalPath, step.firstFrameUrl);
        }
        if (dub) {
            m_dubThumb->setPicture(step.firstFrameLocalPath, step.firstFrameUrl);
        }
    }
    // Only local paths are listed, so a changed remote address alone does not rebuild the lines.
    if (old.index < 0 || old.step.firstFrameLocalPath != step.firstFrameLocalPath ||
        old.step.localVideoPath != step.localVideoPath || old.step.localDubVideoPath != step.localDubVideoPath) {
        refreshPaths();
    }

    // A running job wins over an existing frame: with both, the button reads as generating, not as
    // regenerating.
    m_frame->setText(step.busyFrame         ? QStringLiteral("首帧生成中…")
                     : m_view.hasFirstFrame ? QStringLiteral("重新生成首帧")
                                            : QStringLiteral("生成首帧"));
    // The step's own flag counts besides the page-wide one, so the button stays off during its own
    // job even if the view says no AI work runs.
    m_frame->setEnabled(!busy && !step.busyFrame);
    m_pick->setText(m_view.hasFirstFrame ? QStringLiteral("更换首帧图") : QStringLiteral("选择首帧图"));
    m_pick->setEnabled(!busy && !step.busyFrame);
    m_other->setEnabled(!busy && !step.busyFrame);
    m_video->setText(step.busyVideo ? QStringLiteral("视频生成中…") : QStringLiteral("生成本步视频"));
    m_video->setEnabled(!busy && !step.busyVideo);
    m_dub->setVisible(video);
    m_dub->setText(step.busyDub ? QStringLiteral("配音中…")
                   : dub        ? QStringLiteral("重新配音")
                                : QStringLiteral("配音"));
    m_dub->setEnabled(!busy && !step.busyDub);
    m_original->setVisible(video);
    // The filled role marks original audio as the current choice. It depends on this one flag, so
    // it is set on the first drawing and when the flag flips.
    if (old.index < 0 || old.step.useOriginalAudio != step.useOriginalAudio) {
        CorvantaTheme::setRole(m_original,
                               step.useOriginalAudio ? CorvantaTheme::Role::Filled : CorvantaTheme::Role::Outlined);
    }
    m_original->setEnabled(!busy);

    m_note->setVisible(video);
    // Original audio is asked first: a step that has a dub and also uses the original track gets
    // the original-audio note, not the dub one.
    if (step.useOriginalAudio) {
        m_note->setText(QStringLiteral("成片将使用本段原视频音轨（已跳过配音）。再点「配音」可改回配音。"));
    } else if (dub) {
        m_note->setText(QStringLiteral("成片将优先使用本段配音。也可改选「使用原音」。"));
    } else {
        m_note->setText(QStringLiteral("本段将用原视频合并成片。配音后会优先用配音版。"));
    }
    m_error->setVisible(step.error.has_value());
    m_error->set(step.error.value_or(QString()), m_view.cancellingJobs);
}

// Throws the old lines away and builds new ones in a fixed order: frame, video, dub. With no local
// path the holder is hidden, so the column keeps no gap for it.
void UgcStepCard::refreshPaths()
{
    // Deleting a widget also takes it out of its parent and layout. The list still holds the dead
    // pointers until it is cleared, so nothing may read it in between.
    for (LocalPathLine* line : m_pathLines) {
        delete line;
    }
    m_pathLines.clear();
    const UgcStudioStep& step = m_view.step;
    const QList<QPair<QString, std::optional<QString>>> paths{{QStringLiteral("首帧："), step.firstFrameLocalPath},
                                                              {QStringLiteral("原视频："), step.localVideoPath},
                                                              {QStringLiteral("配音视频："), step.localDubVideoPath}};
    for (const auto& [prefix, path] : paths) {
        if (nonEmpty(path)) {
            auto* line = new LocalPathLine(m_context, *path, prefix, 11, m_paths);
            m_paths->layout()->addWidget(line);
            m_pathLines.append(line);
        }
    }
    m_paths->setVisible(!m_pathLines.isEmpty());
}

QString UgcStepCard::numberText() const { return m_number->text(); }
QString UgcStepCard::modelText() const { return m_model->text(); }
// Visibility is asked relative to the card, so the text is also reported while the card itself is
// not on screen. A hidden label gives an empty text, not its stale one.
QString UgcStepCard::statusText() const { return m_status->isVisibleTo(this) ? m_status->text() : QString(); }
QString UgcStepCard::noteText() const { return m_note->isVisibleTo(this) ? m_note->text() : QString(); }

// Gives the thumbnails the user would see, from left to right; a hidden row gives an empty list
// even though its thumbnails may not be hidden themselves.
QList<UgcMediaThumb*> UgcStepCard::thumbs() const
{
    QList<UgcMediaThumb*> shown;
    if (!m_thumbRow->isVisibleTo(this)) {
        return shown;
    }
    for (UgcMediaThumb* thumb : {m_frameThumb, m_videoThumb, m_dubThumb}) {
        if (thumb->isVisibleTo(this)) {
            shown.append(thumb);
        }
    }
    return shown;
}

QStringList UgcStepCard::pathLines() const
{
    QStringList texts;
    for (LocalPathLine* line : m_pathLines) {
        texts.append(line->shownText());
    }
    return texts;
}
