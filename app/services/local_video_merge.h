#pragma once

#include "core/plain_http_client.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

class ChildProcessGroup;

// Joins clips (local files or web addresses) into one re-encoded portrait MP4 of
// 720 x 1280 in the output folder. Holds no state besides its download client, so one
// object may run any number of merges, also at the same time.
class LocalVideoMerge {
public:
    // Callers hand in a fresh client of their own (no base address, token or time-outs).
    explicit LocalVideoMerge(std::shared_ptr<PlainHttpClient> http = std::make_shared<PlainHttpClient>());

    // Completes with the full path of the new film.
    QCoro::Task<QString> merge(QStringList sources);

    // The scale/pad/concat graph for `parts` clips, and ffmpeg's whole argument list.
    static QString filterGraph(int parts);
    static QStringList arguments(const QStringList& partPaths, const QString& outputPath);

private:
    // Static: a merge runs to its end after its owner is gone, so nothing reads `this`
    // once the first await has begun.
    static QCoro::Task<QString> mergeInto(std::shared_ptr<PlainHttpClient> http, QString workDir, QString tag,
                                          QStringList sources, QString executable, ChildProcessGroup& children);
    static QCoro::Task<> materialize(std::shared_ptr<PlainHttpClient> http, QString source, QString target,
                                     ChildProcessGroup& children);
    static QString outputDir();
    static QString tail(const QString& text);

    std::shared_ptr<PlainHttpClient> m_http;
};
