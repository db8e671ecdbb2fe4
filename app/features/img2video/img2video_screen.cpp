/*
 * Connects the image-to-video form with its draft, m_state. Chips, tiles and the picker change the
 * draft and call refresh(), and refreshInputs() copies the draft back into the widgets; the prompt
 * and the remark are read from their editors when needed. submit() fixes the settings of a run in
 * m_run before its first wait, then uploads the images and submits the job. Results are shown as
 * cards whose remark can be edited later. Coroutines that use the screen after a wait first check
 * that it still exists.
 */
#include "features/img2video/img2video_screen.h"

#include "features/img2video/img2video_rules.h"
#include "features/img2video/video_result_card.h"
#include "models/gen_result.h"
#include "services/api_service.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "widgets/alert_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/library_asset_picker.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/add_tile.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/reference_tiles.h"
#include "widgets/paragraph_label.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

QList<QPair<QString, QString>> secondsChoices(const QString& model)
{
    QList<QPair<QString, QString>> choices;
    for (int seconds : Img2VideoRules::durationOptions(model)) {
        // The label, such as "4s", is also the name by which refreshInputs() looks up the chip, so
        // both places must form it alike.
        choices.append({QString::number(seconds), QString::number(seconds) + QLatin1Char('s')});
    }
    return choices;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Strong);
    return label;
}

QLabel* mutedLine(QWidget* parent)
{
    auto* label = new ParagraphLabel(parent);
    CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Muted);
    return label;
}

int linesHeight(const QPlainTextEdit* edit, int lines)
{
    // Adds the frame and 6 pixels above and below the text: three lines of 17 pixels with a frame
    // of 1 give 51 + 14 = 65.
    return lines * QFontMetrics(edit->font()).lineSpacing() + 2 * (edit->frameWidth() + 6);
}

}  // namespace

Img2VideoScreen::Img2VideoScreen(const ScreenContext& context, QWidget* parent)
    : VideoListScreen(context,
                      Config{.module = TaskModule::img2video,
                             .preferredName = QStringLiteral("img2video"),
                             .previewTitle = QStringLiteral("图生视频预览"),
                             .plan = ModuleJobWait::Plan{.intervalMs = 4000,
                                                         .deadlineMs = 2400 * 1000,
                                                         .base = 0.25,
                                                         .step = 0.035,
                                                         .span = 0.63,
                                                         .cap = 0.88,
                                                         .runningText = QStringLiteral("生成中，请稍候…")},
                             .waitStep = QPair<QString, double>{QStringLiteral("生成中，请稍候…"), 0.25},
                             .previewTalks = true,
                             .cancelClearsProgress = true},
                      parent)
{
    // m_state is already initialised here, so the header starts with the subtitle of the draft's
    // default model.
    m_header = new ModulePageHeader(context, QStringLiteral("图生视频"), Img2VideoRules::subtitle(m_state.model));
    build(m_header, buildInputs());
}

Img2VideoScreen::~Img2VideoScreen() = default;

QWidget* Img2VideoScreen::buildInputs()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* choices = new QWidget(box);
    auto* flow = new FlowLayout(choices, 10, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    m_modelChips = new ChoiceChips(
        {{Img2VideoRules::kSora, Img2VideoRules::modelLabel(Img2VideoRules::kSora)},
         {Img2VideoRules::kVeo, Img2VideoRules::modelLabel(Img2VideoRules::kVeo)}},
        [this](const QString& model) {
            m_state.setModel(model);
            refresh();
        },
        choices);
    // Shared by both duration rows. The key is the bare number of seconds, so toInt() reads it
    // directly, and the draft clamps it before refresh() shows the outcome.
    const auto chooseSeconds = [this](const QString& seconds) {
        m_state.setDuration(seconds.toInt());
        refresh();
    };
    // One row for each model is built up front; refreshInputs() shows the one that fits and hides
    // the other.
    m_soraDurations = new ChoiceChips(secondsChoices(Img2VideoRules::kSora), chooseSeconds, choices);
    m_veoDurations = new ChoiceChips(secondsChoices(Img2VideoRules::kVeo), chooseSeconds, choices);
    QList<QPair<QString, QString>> ratios;
    for (const QString& ratio : Img2VideoRules::aspectOptions()) {
        ratios.append({ratio, Img2VideoRules::aspectLabel(ratio)});
    }
    m_aspectChips = new ChoiceChips(
        ratios,
        [this](const QString& ratio) {
            m_state.setAspect(ratio);
            refresh();
        },
        choices);
    flow->addWidget(caption(QStringLiteral("镜头类型"), choices));
    flow->addWidget(m_modelChips);
    flow->addWidget(caption(QStringLiteral("时长"), choices));
    flow->addWidget(m_soraDurations);
    flow->addWidget(m_veoDurations);
    flow->addWidget(caption(QStringLiteral("画幅"), choices));
    flow->addWidget(m_aspectChips);
    column->addWidget(choices);
    m_fixedDurationLine = mutedLine(box);
    m_fixedDurationLine->setText(QStringLiteral("多张参考图时，人物分镜时长固定为 8 秒（上游限制）。"));
    column->addWidget(m_fixedDurationLine);

    m_imagesCaption = caption(QString(), box);
    column->addWidget(m_imagesCaption);
    // Removing goes through the draft, which may also adjust the duration, and only then is the
    // view refreshed. The add tile starts without a label because refreshInputs() picks the
    // wording by model and count.
    m_tiles = new ReferenceTiles(
        ReferenceTiles::thumbTiles(
            [this](const QString& path) { showImagePreview(context(), QStringLiteral("图片预览"), path); },
            [this](int index) {
                m_state.removeImageAt(index);
                refresh();
            }),
        new AddTile(QString(), [this] { start(addImage()); }), box);
    column->addWidget(m_tiles);
    m_countLine = mutedLine(box);
    column->addWidget(m_countLine);

    m_prompt = new PromptField(QStringLiteral("镜头 / 画面描述"), 4, 12, box);
    m_prompt->setText(m_state.prompt);
    offerPromptLibrary(m_prompt);
    column->addWidget(m_prompt);

    column->addWidget(caption(QStringLiteral("备注（可选）"), box));
    m_remark = new QPlainTextEdit(box);
    m_remark->setAccessibleName(QStringLiteral("备注（可选）"));
    m_remark->setPlaceholderText(QStringLiteral("写在生成结果上，方便区分多条视频"));
    m_remark->setTabChangesFocus(true);
    m_remark->setMinimumHeight(linesHeight(m_remark, 3));
    m_remark->setMaximumHeight(linesHeight(m_remark, 8));
    connect(m_remark, &QPlainTextEdit::textChanged, this, &Img2VideoScreen::limitRemark);
    column->addWidget(m_remark);
    m_remarkCounter = mutedLine(box);
    m_remarkCounter->setAlignment(Qt::AlignRight);
    column->addWidget(m_remarkCounter);
    // Called once by hand to fill the counter, since an untouched editor emits no textChanged.
    limitRemark();
    return box;
}

void Img2VideoScreen::limitRemark()
{
    const QString text = m_remark->toPlainText();
    if (text.size() > kRemarkMaxLength) {
        // Setting the text emits textChanged at once. The nested call finds a text of exactly the
        // limit, writes the counter and ends there. The cursor is then moved because
        // setPlainText() puts it back at the start, where further typing would land.
        m_remark->setPlainText(text.left(kRemarkMaxLength));
        m_remark->moveCursor(QTextCursor::End);
        return;  // the change above comes back here
    }
    m_remarkCounter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kRemarkMaxLength));
}

void Img2VideoScreen::resizeEvent(QResizeEvent* event)
{
    VideoGenScreen::resizeEvent(event);
    // The prompt grows with the window between 160 and 480 pixels: a height of 800 gives 392, one
    // below 568 stays at 160 and one above 888 at 480. Equal minimum and maximum fix the editor at
    // that height.
    const int editorHeight = std::clamp(height() - 408, 160, 480);
    m_prompt->editor()->setMinimumHeight(editorHeight);
    m_prompt->editor()->setMaximumHeight(editorHeight);
}

void Img2VideoScreen::refreshInputs()
{
    const bool veo = Img2VideoRules::isVeo(m_state.model);
    const int images = int(m_state.imagePaths.size());
    // The subtitle depends on the model alone, so it is set again only when the model differs from
    // the one last shown.
    if (m_shownModel != m_state.model) {
        m_shownModel = m_state.model;
        m_header->setSubtitle(Img2VideoRules::subtitle(m_state.model));
    }
    m_modelChips->setSelected(m_state.model);
    m_soraDurations->setVisible(!veo);
    m_veoDurations->setVisible(veo);
    // Only the visible row is updated. The hidden one catches up at the refresh that follows a
    // change of model.
    ChoiceChips* durations = veo ? m_veoDurations : m_soraDurations;
    durations->setSelected(QString::number(m_state.duration));
    // With veo and three images the 4s and 6s chips are off and 8s stays on; with one image all
    // three can be chosen. During a run none can.
    for (int seconds : Img2VideoRules::durationOptions(m_state.model)) {
        durations->chip(QString::number(seconds) + QLatin1Char('s'))
            ->setEnabled(!m_busy && Img2VideoRules::durationEnabled(m_state.model, seconds, images));
    }
    m_aspectChips->setSelected(m_state.aspectRatio);
    m_modelChips->setEnabled(!m_busy);
    m_aspectChips->setEnabled(!m_busy);
    // Shown in just the case where the rules force 8 seconds, as the explanation for the disabled
    // chips.
    m_fixedDurationLine->setVisible(veo && images >= 2);

    m_imagesCaption->setText(veo ? QStringLiteral("参考图（可多选）") : QStringLiteral("输入图片"));
    m_tiles->set(m_state.imagePaths, !m_busy);
    AddTile* add = m_tiles->addTile();
    // Veo collects images, so its tile is disabled at six. Sora's tile stays usable with an image
    // present, because the next pick replaces it, and its label says so.
    if (veo) {
        add->setLabel(QStringLiteral("添加图片"));
        add->setEnabled(!m_busy && images < Img2VideoRules::kMaxVeoImages);
    } else {
        add->setLabel(images == 0 ? QStringLiteral("选择图片") : QStringLiteral("更换图片"));
        add->setEnabled(!m_busy);
    }
    m_countLine->setVisible(veo && images > 0);
    m_countLine->setText(QStringLiteral("已选 %1/%2 张").arg(images).arg(Img2VideoRules::kMaxVeoImages));
    m_prompt->libraryButton()->setEnabled(!m_busy);
    m_remark->setReadOnly(m_busy);
    m_remark->setEnabled(!m_busy);
}

QCoro::Task<> Img2VideoScreen::addImage()
{
    if (m_busy) {
        co_return;
    }
    // Asked before the picker opens, so that the user does not choose an image that would then be
    // dropped.
    if (const std::optional<QString> refusal = m_state.addImageRefusal()) {
        setError(*refusal);
        co_return;
    }
    QPointer self(this);
    const QList<TemplateKind> kinds{TemplateKind::scene, TemplateKind::model, TemplateKind::fusion,
                                    TemplateKind::assetImage};
    const std::optional<QString> path = co_await showLibraryAssetPicker(context(), m_state.sourceKind, kinds);
    // The screen may have been closed while the picker was open, so self is tested before any
    // member is used. Without a path the draft and the current error stay unchanged.
    if (!self || !path) {
        co_return;
    }
    m_error.reset();
    // The draft decides whether the path is appended or replaces the old one and clamps the
    // duration, which is why the whole form is refreshed afterwards.
    m_state.addImage(*path);
    refresh();
}

// Judges the text in the editor, not m_state.prompt, which may be behind what the user has typed.
std::optional<QString> Img2VideoScreen::validate() const { return m_state.runRefusal(m_prompt->text().trimmed()); }

QCoro::Task<std::optional<Json>> Img2VideoScreen::submit()
{
    QPointer self(this);
    // The note of the previous run is cleared at the start, so a run that fails does not leave it
    // behind; addResult() sets the new one.
    m_state.note.reset();
    m_state.duration = m_state.clampedDuration();
    // The settings are copied into m_run before the first wait, so that the result describes the
    // run as it was started, even if the draft changes while the job is under way.
    m_run = Img2VideoResult();
    m_run.model = m_state.model;
    m_run.duration = m_state.duration;
    m_run.aspectRatio = m_state.aspectRatio;
    // first() needs a non-empty list, so this method may run only after validate() has found an
    // image.
    m_run.posterPath = m_state.imagePaths.first();
    m_run.prompt = m_prompt->text().trimmed();
    m_run.remark = m_remark->toPlainText().trimmed();
    const QStringList paths = m_state.imagePaths;
    setStep(QStringLiteral("上传图片并提交任务…"), 0.02);
    // The callback spreads the uploads over 0.05 to 0.20: image 2 of 4 gives 0.125 and the last
    // one 0.20, just below the 0.22 of the submission.
    const std::optional<QStringList> urls = co_await uploadAll(
        paths, QStringLiteral("上传图片"), [](int k, int n) { return 0.05 + 0.15 * k / n; },
        &ApiService::ensureRemoteImage);
    // Ends without a job when the screen has gone or the uploads gave no list; self is tested
    // first because setStep() and context() need the screen.
    if (!self || !urls) {
        co_return std::nullopt;
    }
    setStep(QStringLiteral("提交任务（%1s）…").arg(m_run.duration), 0.22);
    ApiService& api = context().read(apiServiceProvider);
    // The first address is passed by itself as well as within the full list. Model, length, ratio
    // and prompt come from m_run, so the request matches what the result will record.
    co_return co_await api.img2video(m_run.aspectRatio, m_run.duration, urls->first(), *urls, m_run.model,
                                     m_run.prompt);
}

void Img2VideoScreen::addResult(const Outcome& outcome)
{
    prependResult(outcome);
    m_state.note = outcome.note;
    m_status = QStringLiteral("完成（已加入结果列表）");
}

// Stored as typed; the draft trims it when it builds the payload.
void Img2VideoScreen::writeExtras(Img2VideoDraft& current) const { current.remark = m_remark->toPlainText(); }

// Setting the text fires textChanged, so a restored remark passes through limitRemark() and the
// counter follows.
void Img2VideoScreen::readExtras() { m_remark->setPlainText(m_state.remark); }

void Img2VideoScreen::addCards(QBoxLayout* box, bool enabled)
{
    for (const Img2VideoResult& result : m_state.results) {
        VideoResultCard::Content content = cardFor(result, QSize(100, 130));
        content.headline = Img2VideoRules::modelLabel(result.model) + QStringLiteral(" · %1s · ").arg(result.duration) +
                           Img2VideoRules::aspectLabel(result.aspectRatio);
        // A remark of blanks alone counts as none: its detail text stays empty and the button
        // offers to add a remark rather than change it.
        const QString remark = result.remark.trimmed();
        content.details = {{ModuleTimeFormat::time(result.createdAt), 1, true},
                           {remark.isEmpty() ? QString() : QStringLiteral("备注：") + remark, 6, false},
                           {result.prompt.trimmed(), 2, false},
                           {result.note.value_or(QString()), 3, true}};
        // The callback keeps a copy of the id, not a reference to the result, because the list can
        // change before the button is pressed and would leave a reference dangling.
        content.actions.append({remark.isEmpty() ? QStringLiteral("备注") : QStringLiteral("改备注"),
                                [this, id = result.id] { start(editRemark(id)); }});
        // Composed now, while the result is at hand, so the question names the model and length of
        // this card when deletion is chosen later.
        const QString question = QStringLiteral("确定删除这条 ") + Img2VideoRules::modelLabel(result.model) +
                                 QStringLiteral("（%1s）生成结果？本地文件不会自动删除。").arg(result.duration);
        content.actions.append(
            {QStringLiteral("删除"), [this, id = result.id, question] { start(deleteResult(id, question)); }});
        box->addWidget(new VideoResultCard(context(), std::move(content), enabled));
    }
}

QCoro::Task<> Img2VideoScreen::editRemark(QString id)
{
    QPointer self(this);
    QString current;
    // Copies the remark out of the list; an id that is not found leaves the text empty.
    for (const Img2VideoResult& result : m_state.results) {
        if (result.id == id) {
            current = result.remark;
            break;
        }
    }
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(caption(QStringLiteral("备注"), form));
    auto* field = new QPlainTextEdit(current, form);
    field->setAccessibleName(QStringLiteral("备注"));
    field->setPlaceholderText(QStringLiteral("例如：微笑版 / 第一版"));
    field->setMinimumHeight(linesHeight(field, 4));
    field->setMaximumHeight(linesHeight(field, 12));
    field->setTabChangesFocus(true);
    // Keeps the same limit as the remark on the main form. The nested signal from setPlainText()
    // finds the text at the limit, so the cutting stops after one round.
    connect(field, &QPlainTextEdit::textChanged, field, [field] {
        if (field->toPlainText().size() > kRemarkMaxLength) {
            field->setPlainText(field->toPlainText().left(kRemarkMaxLength));
            field->moveCursor(QTextCursor::End);
        }
    });
    column->addWidget(field);
    // Not once the dialog has gone (answered within this turn): a hidden field would take
    // the keyboard from the control it went back to.
    QTimer::singleShot(0, field, [field] {
        if (field->isVisible()) {
            field->setFocus(Qt::OtherFocusReason);
        }
    });
    QList<AlertDialog::Action> actions;
    actions.append({QStringLiteral("取消"), AlertDialog::ActionStyle::Text});
    actions.append({QStringLiteral("保存"), AlertDialog::ActionStyle::Filled});
    // The form is read as it changes: the dialog deletes itself with it when it closes.
    auto typed = std::make_shared<QString>(current);
    // Reads the field afresh instead of taking a passed text, so it ends up with the shortened
    // text when the limit above has cut it.
    connect(field, &QPlainTextEdit::textChanged, field, [field, typed] { *typed = field->toPlainText(); });
    const std::optional<int> pressed = co_await AlertDialog::show(context(), QStringLiteral("编辑备注"), form, actions);
    // The number is the position in actions: 1 is the save button. Cancel gives 0 and a dialog
    // closed without a button gives no value, and both leave the remark alone.
    if (!self || pressed != 1) {
        co_return;
    }
    // Searches by id again because the list may have changed while the dialog was open. If the
    // result has been deleted meanwhile, no entry matches and no remark is written.
    for (Img2VideoResult& result : m_state.results) {
        if (result.id == id) {
            result.remark = typed->trimmed();
        }
    }
    refresh(true);
    // Saving comes last, after the list and the view hold the new remark, and no member is used
    // after this wait.
    co_await persistQuietly();
}
