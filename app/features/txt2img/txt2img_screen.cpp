/*
 * Fills in the text-to-image parts of the shared image screen. Fixed texts and options go to the
 * base through Config; the overrides check the prompt, send the request, and turn the screen's
 * state into a history record and back. buildRecord and applyRecord work on the same payload, so
 * their keys have to agree.
 */
#include "features/txt2img/txt2img_screen.h"

#include "services/api_service.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_time_format.h"
#include "widgets/module_screen/prompt_field.h"

namespace {
constexpr int kSummaryLength = 40;
}

Txt2ImgScreen::Txt2ImgScreen(const ScreenContext& context, QWidget* parent)
    : ImageGenScreen(context,
                     Config{.module = TaskModule::txt2img,
                            .hint = QStringLiteral("txt2img"),
                            .word = QStringLiteral("文生图"),
                            .title = QStringLiteral("文生图"),
                            .subtitle = QStringLiteral(
                                "用 Nano Banana Pro 根据文字描述生成画面，无需参考图。结果可存入素材图库。"),
                            .defaultPrompt = defaultPrompt(),
                            .bannerForm = ProgressBanner::Form::Bar,
                            .promptMinLines = 3,
                            .promptMaxLines = 8,
                            .previewTitle = QStringLiteral("文生图预览"),
                            .previewShowsStatus = false,
                            .noPreviewNotice = std::nullopt,
                            .previewSavedAfterClose = true},
                     parent)
{
    // Called in this constructor's body, where virtual calls already reach the overrides below;
    // during the base constructor they would not.
    build(nullptr);
}

// Runs here for the same reason in reverse: once the base destructor starts, the overrides can no
// longer be reached.
Txt2ImgScreen::~Txt2ImgScreen() { dispose(); }

QString Txt2ImgScreen::defaultPrompt() { return QStringLiteral("一张高质量写实照片，自然光影，构图干净，主体清晰。"); }

std::optional<QString> Txt2ImgScreen::validate(const QString& trimmedPrompt) const
{
    if (trimmedPrompt.isEmpty()) {
        return QStringLiteral("请填写画面描述");
    }
    return std::nullopt;
}

QPair<QString, double> Txt2ImgScreen::firstStep() const
{
    // With ratio 16:9 and resolution 2K the text reads "提交任务（16:9 · 2K）…".
    return {QStringLiteral("提交任务（") + m_aspectRatio + QStringLiteral(" · ") + m_resolution + QStringLiteral("）…"),
            0.08};
}

QCoro::Task<std::optional<Json>> Txt2ImgScreen::submit(QString trimmedPrompt)
{
    ApiService& api = context().read(apiServiceProvider);
    co_return co_await api.txt2img(m_aspectRatio, trimmedPrompt, m_resolution);
}

TaskHistoryItem Txt2ImgScreen::buildRecord(const QString& promptText) const
{
    const QString trimmed = promptText.trimmed();
    std::optional<QString> summary;
    // A prompt of 40 characters is kept whole; one of 41 is cut to 40 plus the ellipsis. A blank
    // prompt leaves the summary unset.
    if (!trimmed.isEmpty()) {
        summary = trimmed.size() <= kSummaryLength ? trimmed : trimmed.left(kSummaryLength) + QStringLiteral("…");
    }
    Json payload = Json::object();
    appendCommonPayload(payload, promptText);
    return draft().record(QStringLiteral("文生图 ") + ModuleTimeFormat::shortNow(), m_status, summary,
                          std::move(payload));
}

void Txt2ImgScreen::applyRecord(const TaskHistoryItem& record)
{
    const Json& payload = record.payload();
    // Without a stored prompt the field keeps its present text, whereas results, status and note
    // are replaced in any case.
    if (const auto prompt = json::optionalText(payload, "prompt")) {
        promptField()->setText(*prompt);
    }
    restoreChoices(payload);
    m_results = readResults(payload, false);
    m_status = record.statusLine();
    m_note = json::optionalText(payload, "note");
}

bool Txt2ImgScreen::hasSomethingToKeep() const
{
    return !m_results.isEmpty() || !promptField()->text().trimmed().isEmpty();
}
