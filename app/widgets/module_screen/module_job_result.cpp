/*
 * Turns a finished job's record into what a result page shows: the media address, a local copy and
 * a note. The address and note are read first, then the download runs, and its failure ends up in
 * the note instead of leaving as an exception.
 */
#include "widgets/module_screen/module_job_result.h"

#include "core/failures.h"
#include "services/api_service.h"

QCoro::Task<std::optional<ModuleJobResult>> ModuleJobResult::fetch(Json job, const char* urlKey, QString word,
                                                                   Download download, QString hint,
                                                                   QPointer<QObject> alive,
                                                                   ModuleJobWait::Report report)
{
    ModuleJobResult outcome;
    if (const Json* result = json::member(job, "result"); result && result->is_object()) {
        outcome.url = ApiService::resolveMediaUrl(json::optionalText(*result, urlKey));
        outcome.note = json::optionalText(*result, "note");
    }
    if (outcome.url && !outcome.url->isEmpty()) {
        // Called without a look at alive, so the caller must still be there when the fetch starts.
        report(0.92, QStringLiteral("下载%1到本地…").arg(word));
        QString downloadFailure;
        try {
            outcome.localPath = co_await download(*outcome.url, hint);
        } catch (const std::exception& error) {
            downloadFailure = failureMessage(error);
        }
        if (!alive) {
            co_return std::nullopt;
        }
        if (!outcome.localPath) {
            // Replaces a note sent with the result, while the branch below fills in its text only
            // when the job gave none.
            outcome.note = QStringLiteral("%1已生成，但本地下载失败：").arg(word) + downloadFailure;
        }
    } else if (!outcome.note || outcome.note->isEmpty()) {
        outcome.note = QStringLiteral("任务完成，但未返回%1地址（可能是模拟模式）。").arg(word);
    }
    co_return outcome;
}
