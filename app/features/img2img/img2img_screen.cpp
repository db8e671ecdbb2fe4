/*
 * Supplies the reference-image side of an image generation screen: the inputs, the checks, the
 * upload and submission of a run, and the mapping to and from a history record. The methods share
 * m_imagePaths: addImage() appends to it, removeAt() cuts it, refreshInputs() rebuilds the tiles
 * from it and submit() uploads a copy in list order. User edits of the list call refresh() to
 * update the view and then scheduleSave().
 */
#include "features/img2img/img2img_screen.h"

#include "core/clock.h"
#include "core/failures.h"
#include "services/api_service.h"
#include "services/media_cache.h"
#include "theme/corvanta_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/library_asset_picker.h"
#include "widgets/module_screen/add_tile.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/module_screen/thumb_tile.h"
#include "widgets/task_starter.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

Img2ImgScreen::Img2ImgScreen(const ScreenContext& context, QWidget* parent)
    : ImageGenScreen(
          context,
          Config{.module = TaskModule::img2img,
                 .hint = QStringLiteral("img2img"),
                 .word = QStringLiteral("图生图"),
                 .title = QStringLiteral("图生图"),
                 .subtitle = QStringLiteral(
                     "用 Nano Banana Pro 根据参考图生成新画面。可多选参考图（最多 8 张），结果可存入素材图库。"),
                 .defaultPrompt = defaultPrompt(),
                 .bannerForm = ProgressBanner::Form::Row,
                 .promptMinLines = 2,
                 .promptMaxLines = 6,
                 .previewTitle = QStringLiteral("图生图预览"),
                 .previewShowsStatus = true,
                 .noPreviewNotice = QStringLiteral("没有可预览的图片"),
                 .previewSavedAfterClose = false},
          parent)
{
    // Runs in the constructor body, when the members already have their initial values. Widgets
    // created while the base was still being constructed would have their pointers reset to
    // nullptr by the member initializers.
    build(buildInputs());
}

// While this body runs, virtual calls still reach this class's overrides and its members are
// alive; in the base destructor neither holds.
Img2ImgScreen::~Img2ImgScreen() { dispose(); }

QString Img2ImgScreen::defaultPrompt()
{
    return QStringLiteral("根据参考图生成高质量、真实感画面，保持主体特征与光影风格。");
}

QWidget* Img2ImgScreen::buildInputs()
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* caption = new QLabel(QStringLiteral("参考图（可多选）"), box);
    CorvantaTheme::setTextRole(caption, CorvantaTheme::TextRole::Strong);
    column->addWidget(caption);
    m_tiles = new QWidget(box);
    // Given m_tiles as parent, the layout installs itself there, which is why it is reached
    // through m_tiles->layout() from here on.
    new FlowLayout(m_tiles, 10, 10);
    m_tiles->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_tiles);
    m_addTile = new AddTile(
        QStringLiteral("选择图片"), [this] { startTask(this, context(), addImage()); }, m_tiles);
    m_tiles->layout()->addWidget(m_addTile);
    m_count = new QLabel(box);
    CorvantaTheme::setTextRole(m_count, CorvantaTheme::TextRole::Muted);
    column->addWidget(m_count);
    return box;
}

void Img2ImgScreen::refreshInputs()
{
    // Rebuilds the tiles only when the paths or the busy flag differ from those last shown, so
    // other refreshes keep the existing widgets. At the first call with no images and no run,
    // nothing differs, and the add tile placed by buildInputs() simply stays.
    if (m_shownPaths != m_imagePaths || m_shownBusy != m_busy) {
        m_shownPaths = m_imagePaths;
        m_shownBusy = m_busy;
        auto* flow = static_cast<FlowLayout*>(m_tiles->layout());
        while (flow->count() > 0) {
            // takeAt() hands over the layout item but leaves its widget alone, so the item is
            // deleted here and the thumbnail separately. The add tile is spared and goes back in
            // after the last image.
            QLayoutItem* item = flow->takeAt(0);
            if (item->widget() && item->widget() != m_addTile) {
                item->widget()->hide();
                item->widget()->deleteLater();  // its remove button may be the caller
            }
            delete item;
        }
        for (int i = 0; i < m_imagePaths.size(); ++i) {
            const QString path = m_imagePaths[i];
            // The callbacks hold copies of the path and position. The position stays right because
            // a change of the list leads to new tiles: after removing the first of three, the
            // other two are built again as 0 and 1.
            flow->addWidget(new ThumbTile(
                path, i, !m_busy, [this, path] { showImage(QStringLiteral("图片预览"), path); },
                [this, i] { removeAt(i); }, m_tiles));
        }
        flow->addWidget(m_addTile);
    }
    m_addTile->setLabel(m_imagePaths.isEmpty() ? QStringLiteral("选择图片") : QStringLiteral("添加图片"));
    // With seven images one more can be added; with eight the tile is disabled until one is
    // removed.
    m_addTile->setEnabled(!m_busy && m_imagePaths.size() < kMaxImages);
    m_count->setVisible(!m_imagePaths.isEmpty());
    m_count->setText(QStringLiteral("已选 %1/%2 张").arg(m_imagePaths.size()).arg(kMaxImages));
}

QCoro::Task<> Img2ImgScreen::addImage()
{
    if (m_busy) {
        co_return;
    }
    if (m_imagePaths.size() >= kMaxImages) {
        m_error = QStringLiteral("最多选择 8 张参考图");
        refresh();
        co_return;
    }
    QPointer self(this);
    const QList<TemplateKind> kinds{TemplateKind::assetImage, TemplateKind::scene, TemplateKind::model,
                                    TemplateKind::fusion};
    const std::optional<QString> path = co_await showLibraryAssetPicker(context(), m_sourceKind, kinds);
    // The screen can be closed while the picker is open, so self is tested before a member is
    // touched. No path means nothing was picked, and the list and the error text stay as they
    // were.
    if (!self || !path) {
        co_return;
    }
    m_error.reset();
    // A path already in the list is not added twice, but the error is still cleared and the view
    // refreshed.
    if (!m_imagePaths.contains(*path)) {
        m_imagePaths.append(*path);
    }
    refresh();
    scheduleSave();
}

void Img2ImgScreen::removeAt(int index)
{
    // An index outside the list is ignored without a refresh or a save.
    if (index < 0 || index >= m_imagePaths.size()) {
        return;
    }
    m_imagePaths.removeAt(index);
    refresh();
    scheduleSave();
}

std::optional<QString> Img2ImgScreen::validate(const QString& trimmedPrompt) const
{
    // Images are checked before the prompt, so when both are missing the user is asked for the
    // image first. An empty optional means no objection to the run.
    if (m_imagePaths.isEmpty()) {
        return QStringLiteral("请至少选择 1 张参考图");
    }
    if (trimmedPrompt.isEmpty()) {
        return QStringLiteral("请填写画面描述");
    }
    return std::nullopt;
}

QPair<QString, double> Img2ImgScreen::firstStep() const { return {QStringLiteral("上传图片并提交任务…"), 0.02}; }

QCoro::Task<std::optional<Json>> Img2ImgScreen::submit(QString trimmedPrompt)
{
    QPointer self(this);
    ApiService& api = context().read(apiServiceProvider);
    // A copy, so that the count and the order stay fixed across the waits even if m_imagePaths
    // changes meanwhile.
    const QStringList paths = m_imagePaths;
    const int n = paths.size();
    QStringList urls;
    for (int i = 1; i <= n; ++i) {
        // The uploads fill the progress from 0.05 to 0.20: with three images the steps read 0.10,
        // 0.15 and 0.20, just below the 0.22 of the submission. Since 0.15 * i is a double, the
        // division by n does not truncate.
        setStep(QStringLiteral("上传图片 %1/%2…").arg(i).arg(n), 0.05 + 0.15 * i / n);
        // References are local files (or web addresses); a local one that is gone is named
        // as such, not sent on as a server path.
        const QString& path = paths[i - 1];
        if (!path.startsWith(QLatin1String("http://")) && !path.startsWith(QLatin1String("https://")) &&
            !MediaCache::isLocalFile(path)) {
            throw Failure(QStringLiteral("文件不存在: ") + path);
        }
        // Uploads run one after another, which keeps urls in the order of the paths. After each
        // wait the screen may be gone; the run then ends without a job.
        urls.append(co_await api.ensureRemoteImage(paths[i - 1]));
        if (!self) {
            co_return std::nullopt;
        }
    }
    setStep(QStringLiteral("提交任务（") + m_aspectRatio + QStringLiteral(" · ") + m_resolution + QStringLiteral("）…"),
            0.22);
    // No check of self is needed after this wait, since only the local job is used.
    Json job = co_await api.img2img(m_aspectRatio, urls, trimmedPrompt, m_resolution);
    co_return job;
}

TaskHistoryItem Img2ImgScreen::buildRecord(const QString& promptText) const
{
    Json payload = Json::object();
    payload["sourceKind"] = json::toStd(TemplateKindX::name(m_sourceKind));
    payload["imagePaths"] = json::fromStringList(m_imagePaths);
    appendCommonPayload(payload, promptText.trimmed());
    // Without results the summary is absent rather than a text counting zero images.
    const std::optional<QString> summary =
        m_results.isEmpty() ? std::nullopt
                            : std::optional<QString>(QStringLiteral("已生成 %1 张").arg(m_results.size()));
    return draft().record(QStringLiteral("图生图 ") + m_aspectRatio + QStringLiteral(" · ") + m_resolution,
                          m_status.value_or(QStringLiteral("完成")), summary, std::move(payload));
}

void Img2ImgScreen::applyRecord(const TaskHistoryItem& record)
{
    const Json& payload = record.payload();
    // A record without a kind leaves the current one in place; an unknown name becomes assetImage.
    if (const auto kind = json::optionalText(payload, "sourceKind")) {
        m_sourceKind = TemplateKindX::fromName(*kind).value_or(TemplateKind::assetImage);
    }
    m_imagePaths.clear();
    // The current list is replaced even when the record has no array of paths. Null entries and
    // empty texts are skipped.
    if (const Json* stored = json::member(payload, "imagePaths"); stored && stored->is_array()) {
        for (const Json& entry : *stored) {
            const QString path = json::textForm(entry);
            if (!entry.is_null() && !path.isEmpty()) {
                m_imagePaths.append(path);
            }
        }
    }
    // A missing or empty prompt keeps the text already in the field.
    if (const auto prompt = json::optionalText(payload, "prompt"); prompt && !prompt->isEmpty()) {
        promptField()->setText(*prompt);
    }
    restoreChoices(payload);
    const Json* list = json::member(payload, "results");
    // An array of results, even an empty one, takes precedence. Without it, the single image
    // stored at the top level of the payload becomes one result, stamped with the current time,
    // provided it has an address or a local path.
    if (list && list->is_array()) {
        m_results = readResults(payload, true);
    } else {
        m_results.clear();
        const QString url = json::textOr(payload, "imageUrl");
        const QString path = json::textOr(payload, "localPath");
        if (!url.isEmpty() || !path.isEmpty()) {
            m_results.append(GenResult{QStringLiteral("legacy-1"), Clock::instance().nowMs(),
                                       json::textOr(payload, "aspectRatio", QStringLiteral("9:16")),
                                       json::textOr(payload, "resolution", QStringLiteral("1K")),
                                       json::optionalText(payload, "imageUrl"),
                                       json::optionalText(payload, "localPath"), json::optionalText(payload, "note"),
                                       json::textOr(payload, "prompt")});
        }
    }
    m_note = json::optionalText(payload, "note");
    m_status = record.statusLine().value_or(QStringLiteral("已从历史恢复"));
}

// The exact opposite of hasSomethingToKeep(). An edited prompt without images or results does not
// count as something to keep.
bool Img2ImgScreen::savesOnlyOverStored() const { return !hasSomethingToKeep(); }

bool Img2ImgScreen::hasSomethingToKeep() const { return !m_imagePaths.isEmpty() || !m_results.isEmpty(); }
