#pragma once

#include "core/json_util.h"
#include "widgets/module_screen/module_job_wait.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// What a finished job of a result screen gave: the media address (none without a result
// map), the local copy and the note shown with it. A failed download is no failure of the
// run: the note tells it and the address stays.
struct ModuleJobResult {
    std::optional<QString> url;
    std::optional<QString> localPath;
    std::optional<QString> note;

    // Downloads `url` under the name `hint`, giving the local path.
    using Download = std::function<QCoro::Task<QString>(QString url, QString hint)>;

    // Reads `urlKey` and "note" from the job's result and downloads the media (reported as
    // "下载<word>到本地…" at 0.92). `word` is the kind of media ("图片", "视频"). None when
    // `alive` went away during the download.
    static QCoro::Task<std::optional<ModuleJobResult>> fetch(Json job, const char* urlKey, QString word,
                                                             Download download, QString hint, QPointer<QObject> alive,
                                                             ModuleJobWait::Report report);
};
