/*
 * Builds the input form for a Seedance run, keeps it in step with the draft and carries out the
 * submission. Chip and section callbacks change m_state and call refresh(), while refreshInputs()
 * copies the draft back into the widgets; the prompt differs, as a run reads it straight from its
 * editor. A run uploads images, videos and audio in turn, then sends one request with the results.
 * Each upload is followed by a check that the screen still exists before its members are used
 * again.
 */
#include "features/img2video/img2video_seedance_screen.h"

#include "features/img2video/reference_section.h"
#include "features/img2video/video_result_card.h"
#include "models/gen_result.h"
#include "services/api_service.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/library_asset_picker.h"
#include "widgets/module_page_header.h"
#include "widgets/module_screen/choice_chips.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/prompt_field.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>

namespace {

using Kind = SeedanceDraft::Kind;

// Pairs each value with itself, for chips whose stored value is also their label: {"a", "b"} gives
// {{"a", "a"}, {"b", "b"}}.
QList<QPair<QString, QString>> sameTexts(const QStringList& values)
{
    QList<QPair<QString, QString>> choices;
    for (const QString& value : values) {
        choices.append({value, value});
    }
    return choices;
}

// A bold caption over its chips.
QWidget* chipRow(const QString& caption, ChoiceChips* chips, ChoiceChips* alternative, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new QLabel(caption, row);
    CorvantaTheme::setTextRole(label, CorvantaTheme::TextRole::Strong);
    column->addWidget(label);
    auto* chipsBox = new QWidget(row);
    auto* flow = new FlowLayout(chipsBox, 6, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    chips->setParent(chipsBox);
    flow->addWidget(chips);
    // Both chip sets sit in the same flow under one caption, so the caller has to hide one of
    // them; refreshInputs() does this for the two resolution sets.
    if (alternative) {
        alternative->setParent(chipsBox);
        flow->addWidget(alternative);
    }
    column->addWidget(chipsBox);
    return row;
}

}  // namespace

// The plan allows 1200 * 1000 ms, which is 20 minutes, at 5000 ms intervals: room for 240 of them.
Img2VideoSeedanceScreen::Img2VideoSeedanceScreen(const ScreenContext& context, QWidget* parent)
    : VideoListScreen(context,
                      Config{.module = TaskModule::img2videoSeedance,
                             .preferredName = QStringLiteral("seedance"),
                             .previewTitle = QStringLiteral("Seedance 预览"),
                             .plan = ModuleJobWait::Plan{.intervalMs = 5000,
                                                         .deadlineMs = 1200 * 1000,
                                                         .base = 0.2,
                                                         .step = 0.03,
                                                         .span = 0.7,
                                                         .cap = 0.9,
                                                         .runningText = QStringLiteral("Seedance 生成中…")},
                             .waitStep = std::nullopt,
                             .previewTalks = false,
                             .cancelClearsProgress = false},
                      parent)
{
    // buildInputs() runs as an argument, so the chips, switch, sections and prompt exist before
    // build() starts.
    build(new ModulePageHeader(
              context, QStringLiteral("图生视频 · Seedance"),
              QStringLiteral("ByteDance Seedance 2.0 Reference：最多 9 图 + 3 视频 + 3 音频。Prompt 中用 "
                             "@Image1 / @Video1 / @Audio1 引用。")),
          buildInputs());
}

Img2VideoSeedanceScreen::~Img2VideoSeedanceScreen() = default;

// The enum value is the array index, so the three kinds must stay numbered 0 to 2. The pointers
// are null until buildInputs() has filled them.
ReferenceSection* Img2VideoSeedanceScreen::section(Kind kind) const { return m_sections[static_cast<int>(kind)]; }

QWidget* Img2VideoSeedanceScreen::buildInputs()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_tierChips = new ChoiceChips({{SeedanceRules::kStandard, SeedanceRules::tierLabel(SeedanceRules::kStandard)},
                                   {SeedanceRules::kFast, SeedanceRules::tierLabel(SeedanceRules::kFast)}},
                                  [this](const QString& tier) {
                                      m_state.setTier(tier);
                                      refresh();
                                  });
    QList<QPair<QString, QString>> durations;
    for (const Json& option : SeedanceRules::durationOptions()) {
        durations.append({json::textForm(option), SeedanceRules::durationLabel(option)});
    }
    m_durationChips = new ChoiceChips(durations, [this](const QString& value) {
        // The draft keeps "auto" as a string and other choices as numbers, so the chip value "5"
        // becomes the number 5. refreshInputs() goes the other way through json::textForm, the
        // same function that made the chip values, so the selection matches.
        m_state.duration = value == QLatin1String("auto") ? Json("auto") : Json(value.toInt());
        refresh();
    });
    // Shared by both resolution sets, as they write the same draft field and only one set is
    // visible at a time.
    const auto chooseResolution = [this](const QString& value) {
        m_state.resolution = value;
        refresh();
    };
    m_standardResolutions =
        new ChoiceChips(sameTexts(SeedanceRules::resolutionOptions(SeedanceRules::kStandard)), chooseResolution);
    m_fastResolutions =
        new ChoiceChips(sameTexts(SeedanceRules::resolutionOptions(SeedanceRules::kFast)), chooseResolution);
    m_aspectChips = new ChoiceChips(sameTexts(SeedanceRules::aspectOptions()), [this](const QString& ratio) {
        m_state.aspectRatio = ratio;
        refresh();
    });
    column->addWidget(chipRow(QStringLiteral("档位"), m_tierChips, nullptr, box));
    column->addWidget(chipRow(QStringLiteral("时长"), m_durationChips, nullptr, box));
    column->addWidget(chipRow(QStringLiteral("分辨率"), m_standardResolutions, m_fastResolutions, box));
    column->addWidget(chipRow(QStringLiteral("画幅"), m_aspectChips, nullptr, box));

    m_sound = new QCheckBox(QStringLiteral("生成原生音频（含口型）"), box);
    CorvantaTheme::setRole(m_sound, CorvantaTheme::Role::Switch);
    // No refresh() here: the switch already shows its new state, and no other input in
    // refreshInputs() depends on it.
    connect(m_sound, &QCheckBox::toggled, this, [this](bool on) { m_state.generateAudio = on; });
    column->addWidget(m_sound);

    // Indexed by the numeric value of Kind, so the order must be image, video, audio.
    const QString titles[] = {QStringLiteral("参考图（最多 9，Prompt 用 @Image1…）"),
                              QStringLiteral("参考视频（最多 3，@Video1…；带视频参考可享上游折扣）"),
                              QStringLiteral("参考音频（最多 3，@Audio1…）")};
    // The callbacks outlive this loop, so they capture kind by value and each section keeps its
    // own.
    for (Kind kind : {Kind::image, Kind::video, Kind::audio}) {
        auto* section = new ReferenceSection(
            kind, titles[static_cast<int>(kind)], [this, kind] { start(addReference(kind)); },
            [this, kind](int index) {
                m_state.removeReference(kind, index);
                refresh();
            },
            box);
        m_sections[static_cast<int>(kind)] = section;
        column->addWidget(section);
    }

    m_prompt = new PromptField(QStringLiteral("分镜 / 画面描述"), 4, 10, box);
    // The draft only seeds the editor here. validate() and submit() read the editor itself, so
    // they see text typed since then.
    m_prompt->setText(m_state.prompt);
    offerPromptLibrary(m_prompt);
    column->addWidget(m_prompt);
    return box;
}

// Copies the draft into the widgets and locks them while a run is busy. It must not change the
// draft, since the callbacks that do so call refresh() themselves.
void Img2VideoSeedanceScreen::refreshInputs()
{
    const bool fast = m_state.tier == SeedanceRules::kFast;
    m_tierChips->setSelected(m_state.tier);
    m_durationChips->setSelected(json::textForm(m_state.duration));
    m_standardResolutions->setVisible(!fast);
    m_fastResolutions->setVisible(fast);
    (fast ? m_fastResolutions : m_standardResolutions)->setSelected(m_state.resolution);
    m_aspectChips->setSelected(m_state.aspectRatio);
    for (ChoiceChips* chips : {m_tierChips, m_durationChips, m_standardResolutions, m_fastResolutions, m_aspectChips}) {
        chips->setEnabled(!m_busy);
    }
    {
        // setChecked() emits toggled when the value changes; blocking it keeps a redraw from
        // running the handler that writes to the draft. The block ends with this scope, so later
        // user clicks get through.
        const QSignalBlocker quiet(m_sound);
        m_sound->setChecked(m_state.generateAudio);
    }
    m_sound->setEnabled(!m_busy);
    for (Kind kind : {Kind::image, Kind::video, Kind::audio}) {
        section(kind)->set(m_state.references(kind), m_busy);
    }
    m_prompt->editor()->setEnabled(!m_busy);
    m_prompt->libraryButton()->setEnabled(!m_busy);
}

// Lets the user pick one library asset and adds it to the draft. Nothing happens during a run,
// when the kind is already full, or when the picker returns no path.
QCoro::Task<> Img2VideoSeedanceScreen::addReference(Kind kind)
{
    if (m_busy || m_state.isFull(kind)) {
        co_return;
    }
    // The screen can be destroyed while the picker is open. QPointer then turns null, which has to
    // be tested before m_state is touched again.
    QPointer self(this);
    std::optional<QString> path;
    if (kind == Kind::image) {
        // Images may come from four library kinds, while video and audio each have just one. The
        // list is a local, so the coroutine frame keeps it alive until the picker returns.
        const QList<TemplateKind> kinds{TemplateKind::scene, TemplateKind::model, TemplateKind::fusion,
                                        TemplateKind::assetImage};
        path = co_await showLibraryAssetPicker(context(), TemplateKind::scene, kinds);
    } else {
        const TemplateKind only = kind == Kind::video ? TemplateKind::assetVideo : TemplateKind::voice;
        const QList<TemplateKind> kinds{only};
        path = co_await showLibraryAssetPicker(context(), only, kinds);
    }
    if (!self || !path) {
        co_return;
    }
    // A false return skips the redraw.
    if (m_state.addReference(kind, *path)) {
        refresh();
    }
}

// Trims the prompt just as submit() does, so the text checked is the text sent.
std::optional<QString> Img2VideoSeedanceScreen::validate() const
{
    return m_state.runRefusal(m_prompt->text().trimmed());
}

QCoro::Task<std::optional<Json>> Img2VideoSeedanceScreen::submit()
{
    QPointer self(this);
    // Starts from a blank record so that nothing from an earlier run carries over. Without
    // reference images posterPath keeps its default, as first() must not be called on an empty
    // list.
    m_run = SeedanceResult();
    m_run.tier = m_state.tier;
    m_run.durationLabel = SeedanceRules::durationLabel(m_state.duration);
    if (!m_state.imagePaths.isEmpty()) {
        m_run.posterPath = m_state.imagePaths.first();
    }
    m_run.prompt = m_prompt->text().trimmed();
    // A copy taken before the first await, so the uploads and the request use one consistent set
    // of inputs whatever happens to m_state meanwhile.
    const SeedanceDraft inputs = m_state;
    setStep(QStringLiteral("上传参考素材…"), 0.05);
    // Image progress starts at 0.05 and, for k up to n, stays below 0.2: with two images, k = 1
    // gives 0.10 and k = 2 gives 0.15. Multiplying by the double first avoids integer division. An
    // empty result ends the run without a request.
    const std::optional<QStringList> images = co_await uploadAll(
        inputs.imagePaths, QStringLiteral("上传图片"), [](int k, int n) { return 0.05 + 0.15 * k / (n + 1); },
        &ApiService::ensureRemoteImage);
    if (!self || !images) {
        co_return std::nullopt;
    }
    // Videos take the range from 0.2 to below 0.3; with three, k = 3 gives 0.2 + 0.1 * 3 / 4 =
    // 0.275.
    const std::optional<QStringList> videos = co_await uploadAll(
        inputs.videoPaths, QStringLiteral("上传参考视频"), [](int k, int n) { return 0.2 + 0.1 * k / (n + 1); },
        &ApiService::ensureRemoteVideo);
    if (!self || !videos) {
        co_return std::nullopt;
    }
    // Audio starts at 0.3 and stays below 0.38, so the bar never moves back when the submit step
    // sets 0.4.
    const std::optional<QStringList> audios = co_await uploadAll(
        inputs.audioPaths, QStringLiteral("上传参考音频"), [](int k, int n) { return 0.3 + 0.08 * k / (n + 1); },
        &ApiService::ensureRemoteAudio);
    if (!self || !audios) {
        co_return std::nullopt;
    }
    setStep(QStringLiteral("提交 Seedance（") + SeedanceRules::tierLabel(inputs.tier) + QStringLiteral("）…"), 0.4);
    ApiService& api = context().read(apiServiceProvider);
    // Arguments are positional and include three string lists: audio is second, images fifth,
    // videos last. Check their places when changing this call.
    co_return co_await api.img2videoSeedance(inputs.aspectRatio, *audios, inputs.duration, inputs.generateAudio,
                                             *images, m_run.prompt, inputs.resolution, inputs.tier, *videos);
}

void Img2VideoSeedanceScreen::addResult(const Outcome& outcome)
{
    prependResult(outcome);
    m_status = QStringLiteral("完成");
}

// Adds one card per stored result, in list order. cardFor() supplies the base content, then the
// headline, details and delete action are set here.
void Img2VideoSeedanceScreen::addCards(QBoxLayout* box, bool enabled)
{
    for (const SeedanceResult& result : m_state.results) {
        VideoResultCard::Content content = cardFor(result, QSize(96, 120));
        content.headline = QStringLiteral("Seedance ") + SeedanceRules::tierLabel(result.tier) + QStringLiteral(" · ") +
                           result.durationLabel;
        content.details = {{result.prompt.trimmed(), 2, false}};
        // The id is captured by value because result refers into m_state.results, and that entry
        // may be gone by the time the button is pressed.
        content.actions.append({QStringLiteral("删除"), [this, id = result.id] {
                                    start(deleteResult(id, QStringLiteral("确定删除这条 Seedance 生成结果？")));
                                }});
        box->addWidget(new VideoResultCard(context(), std::move(content), enabled));
    }
}
