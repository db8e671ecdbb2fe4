// Lists 5,000 task files of about 2 KiB each through TaskHistoryStore::list and compares it
// with a plain read of the same files (open, read whole, close) in the same run.
// Target: list at most 3x the plain read.

#include "core/json_util.h"
#include "models/task_history.h"
#include "services/task_history_store.h"
#include "support/coro_test.h"
#include "support/sample_records.h"
#include "support/temp_data_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

// Fills the store's history folder with encoded sample records, then times a plain read and a
// store.list over them in each round. A round counts only if both sides saw the full set, so the
// two times cover the same files. The medians and their ratio are printed for the reader; a ratio
// over the target does not change the exit status.
constexpr int kFiles = 5000;
constexpr int kRounds = 5;

// Returns nanoseconds, with the directory listing inside the timed span. `bytes` is reset and then
// filled with the total read; a file that cannot be opened adds nothing, which main notices as a
// mismatch with its own total.
qint64 plainRead(const QString& dir, qint64& bytes)
{
    QElapsedTimer timer;
    timer.start();
    bytes = 0;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        QFile file(entry.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            bytes += file.readAll().size();
        }
    }
    return timer.nsecsElapsed();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const testing::TempDataRoot root;
    const QString dir = TaskHistoryStore::historyDir(std::nullopt);
    qint64 total = 0;
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray text = testing::sampleTxt2ImgRecord(i).encode();
        total += text.size();
        // The file closes at the end of each turn, so buffered data is flushed before the first
        // round reads it.
        QFile file(QDir(dir).filePath(testing::sampleTxt2ImgRecord(i).id() + ".json"));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write the sample files\n");
            return 1;
        }
    }
    std::printf("files: %d, average size: %lld bytes\n", kFiles, static_cast<long long>(total / kFiles));

    TaskHistoryStore store;
    QList<qint64> plain;
    QList<qint64> listed;
    for (int round = 0; round < kRounds; ++round) {
        qint64 bytes = 0;
        // The plain read goes first in each round, so list works on files that have just been
        // read.
        plain.append(plainRead(dir, bytes));
        QElapsedTimer timer;
        timer.start();
        const QList<TaskHistoryItem> records = testing::await(store.list(std::nullopt), 120000);
        listed.append(timer.nsecsElapsed());
        if (records.size() != kFiles || bytes != total) {
            std::fprintf(stderr, "listed %lld of %d records\n", static_cast<long long>(records.size()), kFiles);
            return 1;
        }
    }
    std::sort(plain.begin(), plain.end());
    std::sort(listed.begin(), listed.end());
    // The middle of the sorted times: with 5 rounds, index 2, so two slow rounds cannot move it
    // beyond the third value.
    const double plainMs = double(plain[kRounds / 2]) / 1e6;
    const double listMs = double(listed[kRounds / 2]) / 1e6;
    std::printf("plain read (median of %d): %.1f ms\n", kRounds, plainMs);
    std::printf("list (median of %d): %.1f ms\n", kRounds, listMs);
    std::printf("ratio list / plain read: %.2fx (target <= 3x)\n", listMs / plainMs);
    return 0;
}
