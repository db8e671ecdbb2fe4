#include "features/img2video/video_gen_screen.h"

#include "core/clock.h"
#include "core/failures.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "utils/api_errors.h"
#include "widgets/alert_dialog.h"
#include "widgets/library_prompt_picker.h"
#include "widgets/module_screen/module_draft.h"
#include "widgets/module_screen/module_page.h"
#include "widgets/module_screen/prompt_field.h"
#include "widgets/notice_overlay.h"
#include "widgets/stuck_job_actions.h"
#include "widgets/stuck_jobs_cancel.h"
#include "widgets/task_starter.h"
#include "widgets/video_preview_dialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

VideoGenScreen::VideoGenScreen(const ScreenContext& context, Config config, QWidget* parent)
    : QWidget(parent), m_context(context), m_config(std::move(config))
{
    m_draft = new ModuleDraft(context, m_config.module, this);
}

VideoGenScreen::~VideoGenScreen() = default;

const QString& VideoGenScreen::draftId() const { return m_draft->id(); }

qint64 VideoGenScreen::now() const { return Clock::instance().nowMs(); }

void VideoGenScreen::build(QWidget* header, QWidget* inputs)
{
    QVBoxLayout* column = ModulePage::scrollColumn(this);
    QWidget* page = column->parentWidget();
    column->addWidget(header);
    column->addWidget(inputs);

    m_start = ModulePage::startButton(QStringLiteral("开始生成"), page);
    connect(m_start, &QPushButton::clicked, this, [this] { start(run()); });
    column->addWidget(m_start);

    m_banner = new ProgressBanner(ProgressBanner::Form::Row, page);
    column->addWidget(m_banner);
    m_stuck = new StuckJobActions(
        QString(), [this] { start(cancelStuck()); }, false, page);
    column->addWidget(m_stuck);
    m_noteLabel = new QLabel(page);
    m_noteLabel->setWordWrap(true);
    m_noteLabel->setProperty("cvText", QStringLiteral("muted"));
    column->addWidget(m_noteLabel);

    m_resultsHeading = new QLabel(page);
    m_resultsHeading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 800;"));
    column->addWidget(m_resultsHeading);
    m_resultsBox = new QVBoxLayout;
    m_resultsBox->setSpacing(12);
    column->addLayout(m_resultsBox);
    column->addStretch(1);

    refresh(true);
    m_draft->restoreAfterFirstFrame(this, [this] { return restore(); });
}

void VideoGenScreen::refresh(bool results)
{
    m_start->setEnabled(!m_busy);
    m_start->setText(m_busy ? QStringLiteral("生成中…") : QStringLiteral("开始生成"));
    m_banner->setVisible(m_busy || m_status);
    m_banner->set(m_busy, m_status, m_progress);
    m_stuck->setVisible(m_error.has_value());
    m_stuck->set(m_error.value_or(QString()), m_busy);
    const std::optional<QString> shownNote = note();
    const bool showNote = resultCount() == 0 && shownNote && !shownNote->isEmpty();
    m_noteLabel->setVisible(showNote);
    m_noteLabel->setText(showNote ? *shownNote : QString());
    if (results || m_cardsEnabled != !m_busy) {
        rebuildCards();
    }
    refreshInputs();
}

void VideoGenScreen::rebuildCards()
{
    m_cardsEnabled = !m_busy;
    while (QLayoutItem* item = m_resultsBox->takeAt(0)) {
        if (QWidget* card = item->widget()) {
            card->hide();
            card->deleteLater();  // its own button may be the caller
        }
        delete item;
    }
    const int count = resultCount();
    m_resultsHeading->setVisible(count > 0);
    m_resultsHeading->setText(QStringLiteral("生成结果（%1）").arg(count));
    addCards(m_resultsBox, m_cardsEnabled);
}

void VideoGenScreen::setStep(const QString& status, double progress)
{
    m_status = status;
    m_progress = progress;
    refresh();
}

void VideoGenScreen::setError(const QString& text)
{
    m_error = text;
    refresh();
}

QCoro::Task<> VideoGenScreen::persist() { return ModuleDraft::persist(buildRecord(), m_draft->userKey()); }

QCoro::Task<> VideoGenScreen::persistQuietly()
{
    try {
        co_await persist();
    } catch (const std::exception& error) {
        qWarning("saving the task failed: %s", qPrintable(failureText(error)));
    }
}

QCoro::Task<> VideoGenScreen::restore()
{
    QPointer self(this);
    std::optional<TaskHistoryItem> record;
    try {
        record = co_await m_draft->load();
    } catch (const std::exception&) {
        // A history folder that cannot be read counts as a missing record.
    }
    if (!self) {
        co_return;
    }
    m_draft->setRestoring(false);
    if (!record) {
        setError(QStringLiteral("找不到历史任务：") + m_draft->id());
        co_return;
    }
    if (record->module() != m_config.module) {
        co_return;
    }
    m_draft->setId(record->id());
    applyRecord(*record);
    refresh(true);
}

QCoro::Task<> VideoGenScreen::run()
{
    if (const std::optional<QString> invalid = validate()) {
        setError(*invalid);
        co_return;
    }
    QPointer self(this);
    AuthUserNotifier& auth = m_context.read(authUserProvider);
    m_busy = true;
    m_error.reset();
    std::exception_ptr failure;
    try {
        std::optional<Json> job = co_await submit();
        if (!self || !job) {
            co_return;
        }
        const std::optional<Outcome> outcome = co_await finish(std::move(*job));
        if (!self || !outcome) {
            co_return;
        }
        addResult(*outcome);
        refresh(true);
        co_await persist();
        if (!self) {
            co_return;
        }
        co_await auth.refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = ApiErrors::friendly(failure);
        m_status.reset();
        m_progress.reset();
    }
    m_busy = false;
    if (m_error) {
        m_progress.reset();
    }
    refresh(true);
}

QCoro::Task<std::optional<VideoGenScreen::Outcome>> VideoGenScreen::finish(Json job)
{
    QPointer self(this);
    if (ModuleJobWait::needsWait(job)) {
        if (m_config.waitStep) {
            setStep(m_config.waitStep->first, m_config.waitStep->second);
        }
        ApiService& api = m_context.read(apiServiceProvider);
        job =
            co_await ModuleJobWait::run(api, json::textOr(job, "id"), m_config.plan, QPointer<QObject>(self.data()),
                                        [this](double progress, const QString& status) { setStep(status, progress); });
        if (!self) {
            co_return std::nullopt;
        }
    }
    if (ModuleJobWait::status(job) == QLatin1String("failed")) {
        const QString error = json::textOr(job, "error");
        throw Failure(error.isEmpty() ? QStringLiteral("生成失败") : error);
    }
    Outcome outcome;
    if (const Json* result = json::member(job, "result"); result && result->is_object()) {
        outcome.videoUrl = ApiService::resolveMediaUrl(json::optionalText(*result, "video_url"));
        outcome.note = json::optionalText(*result, "note");
    }
    if (outcome.videoUrl && !outcome.videoUrl->isEmpty()) {
        setStep(QStringLiteral("下载视频到本地…"), 0.92);
        QString downloadFailure;
        try {
            MediaCache cache;
            outcome.localPath = co_await cache.downloadVideo(*outcome.videoUrl, m_config.preferredName);
        } catch (const std::exception& error) {
            downloadFailure = failureMessage(error);
        }
        if (!self) {
            co_return std::nullopt;
        }
        if (!outcome.localPath) {
            outcome.note = QStringLiteral("视频已生成，但本地下载失败：") + downloadFailure;
        }
    } else if (!outcome.note || outcome.note->isEmpty()) {
        outcome.note = QStringLiteral("任务完成，但未返回视频地址（可能是模拟模式）。");
    }
    co_return outcome;
}

QCoro::Task<> VideoGenScreen::cancelStuck()
{
    QPointer self(this);
    std::optional<int> count;
    try {
        count = co_await confirmAndCancelStuckJobs(m_context);
    } catch (const std::exception&) {
        co_return;  // a failed cancel request is not shown
    }
    if (!self || !count) {
        co_return;
    }
    m_error.reset();
    if (*count < 1) {
        m_status = QStringLiteral("没有可取消的任务");
    } else {
        m_status = QStringLiteral("已取消 %1 个卡住任务").arg(*count);
        if (m_config.cancelClearsProgress) {
            m_progress.reset();
        }
    }
    refresh();
}

QCoro::Task<> VideoGenScreen::previewResult(QString id, std::optional<QString> localPath,
                                            std::optional<QString> videoUrl)
{
    QPointer self(this);
    const ScreenContext context = m_context;
    const bool talks = m_config.previewTalks;
    const std::optional<QString> statusBefore = m_status;
    try {
        QString path;
        if (MediaCache::isLocalFile(localPath)) {
            path = *localPath;
        } else if (!videoUrl || videoUrl->isEmpty()) {
            if (talks) {
                showNotice(context, QStringLiteral("没有可预览的视频"), 4000);
            }
            co_return;
        } else {
            if (talks) {
                m_status = QStringLiteral("下载视频以便预览…");
                refresh();
            }
            MediaCache cache;
            path = co_await cache.downloadVideo(*videoUrl, m_config.preferredName);
            if (!self) {
                co_return;
            }
            setResultPath(id, path);
            if (talks) {
                m_status = QStringLiteral("完成");
            }
            refresh(true);
            co_await persist();
            if (!self) {
                co_return;
            }
        }
        const std::optional<QString> trimmed =
            co_await VideoPreviewDialog::show(context, path, m_config.previewTitle, true);
        if (!self || !trimmed || trimmed->isEmpty()) {
            co_return;
        }
        setResultPath(id, *trimmed);
        if (talks) {
            m_status = QStringLiteral("裁剪完成，可再次预览确认");
        }
        refresh(true);
        co_await persist();
    } catch (const std::exception& error) {
        if (!self) {
            co_return;
        }
        if (talks && m_status == QStringLiteral("下载视频以便预览…")) {
            m_status = statusBefore;
            refresh();
        }
        showNotice(context, QStringLiteral("无法预览：") + failureMessage(error), 4000);
    }
}

QCoro::Task<> VideoGenScreen::deleteResult(QString id, QString question)
{
    QPointer self(this);
    QList<AlertDialog::Action> actions;
    actions.append({QStringLiteral("取消"), AlertDialog::ActionStyle::Text});
    actions.append({QStringLiteral("删除"), AlertDialog::ActionStyle::Filled});
    const std::optional<int> pressed =
        co_await AlertDialog::show(m_context, QStringLiteral("删除结果"), question, actions);
    if (!self || pressed != 1) {
        co_return;
    }
    removeResult(id);
    refresh(true);
    co_await persistQuietly();
}

QCoro::Task<> VideoGenScreen::openResult(QString path)
{
    QPointer self(this);
    const ScreenContext context = m_context;
    try {
        co_await MediaCache::openLocal(path);
    } catch (const std::exception& error) {
        if (self) {
            showNotice(context, failureMessage(error), 4000);
        }
    }
}

QCoro::Task<std::optional<QStringList>>
VideoGenScreen::uploadAll(QStringList paths, QString label, std::function<double(int, int)> progress, Ensure ensure)
{
    QPointer self(this);
    ApiService& api = m_context.read(apiServiceProvider);
    QStringList urls;
    const int total = int(paths.size());
    for (int k = 1; k <= total; ++k) {
        setStep(QStringLiteral("%1 %2/%3…").arg(label).arg(k).arg(total), progress(k, total));
        urls.append(co_await (api.*ensure)(paths[k - 1]));
        if (!self) {
            co_return std::nullopt;
        }
    }
    co_return urls;
}

void VideoGenScreen::offerPromptLibrary(PromptField* field)
{
    connect(field->libraryButton(), &QToolButton::clicked, this, [this, field] {
        start([](QPointer<PromptField> target, ScreenContext context) -> QCoro::Task<> {
            const std::optional<QString> text = co_await showLibraryPromptPicker(context);
            if (target && text) {
                target->setText(*text);
            }
        }(field, m_context));
    });
}

VideoResultCard::Content VideoGenScreen::cardFor(const VideoResult& result, QSize posterSize)
{
    VideoResultCard::Content content;
    content.id = result.id;
    content.posterSize = posterSize;
    content.posterPath = result.posterPath;
    content.localPath = result.localVideoPath;
    content.preview = [this, id = result.id, local = result.localVideoPath, url = result.videoUrl] {
        start(previewResult(id, local, url));
    };
    content.actions.append({QStringLiteral("预览"), content.preview});
    if (MediaCache::isLocalFile(result.localVideoPath)) {
        content.actions.append(
            {QStringLiteral("系统打开"), [this, path = *result.localVideoPath] { start(openResult(path)); }});
    }
    return content;
}

void VideoGenScreen::start(QCoro::Task<> task) { startTask(this, m_context, std::move(task)); }
