// Saves, lists, loads and pins one task record of about 20 MB through TaskHistoryStore and
// prints the longest time the UI thread's event loop stood still during each step.
// Target: every stall under 50 ms (the reading, encoding and writing run in the pool).

#include "core/json_util.h"
#include "models/task_history.h"
#include "services/task_history_store.h"
#include "support/coro_test.h"
#include "support/temp_data_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <functional>

namespace {

// Builds one large record in memory and sends it through a single TaskHistoryStore: two saves, a
// list, a load and a pin. The order matters, because the first save creates the file that the
// later steps work on. Each step is a coroutine that longestStall runs while a checker watches the
// event loop. The report lambda turns each stall into a verdict and gathers the verdicts in `ok`,
// which becomes the exit status.
constexpr qint64 kTargetBytes = 20 * 1024 * 1024;
constexpr qint64 kMaxStallMs = 50;

// A UGC-like record: many steps, each with long texts and a few paths.
TaskHistoryItem bigRecord()
{
    Json steps = Json::array();
    const std::string speech = json::toStd(
        QStringLiteral("镜头缓缓推近，模特拿起产品微笑着介绍它的质感与细节，背景是明亮的客厅。").repeated(8));
    qint64 bytes = 0;
    for (int i = 0; bytes < kTargetBytes; ++i) {
        Json step = Json::object();
        step["speech"] = speech;
        step["visualPrompt"] = speech;
        step["firstFrameUrl"] = json::toStd(QStringLiteral("https://cdn.example.com/ugc/frames/%1.png").arg(i));
        step["videoPaths"] =
            Json::array({json::toStd(QStringLiteral("/home/someone/Corvanta/videos/step-%1.mp4").arg(i))});
        step["index"] = i;
        // An estimate that ends the loop, not the encoded size. In UTF-8 the speech is 35
        // characters x 3 bytes x 8 = 840 bytes, so a step counts 2 x 840 + 120 = 1,800 and the
        // loop stops after 11,651 steps.
        bytes += qint64(speech.size()) * 2 + 120;
        steps.push_back(std::move(step));
    }
    Json payload = Json::object();
    payload["productName"] = "保温杯";
    payload["steps"] = std::move(steps);
    return TaskHistoryItem(QStringLiteral("ugc-1700000000000-abcdef"), TaskModule::ugc, 1700000000000LL,
                           1700000000000LL, QStringLiteral("大记录"), std::nullopt, std::nullopt, 0,
                           std::move(payload));
}

// Runs one step and gives the longest stall of the event loop meanwhile.
qint64 longestStall(const std::function<QCoro::Task<>()>& step)
{
    // Must exist before step() is called: a QCoro task starts running at the call, so work before
    // its first suspension would otherwise go unwatched.
    testing::EventLoopChecker checker(kMaxStallMs);
    if (!testing::runFor(step(), 120000)) {
        std::fprintf(stderr, "bench: a step did not complete\n");
        // A negative value cannot be mistaken for a short stall; report counts it as a miss.
        return -1;
    }
    return checker.longestStallMs();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::TempDataRoot home;
    TaskHistoryStore store;
    const std::optional<QString> email = QStringLiteral("bench@example.com");
    TaskHistoryItem record = bigRecord();
    // Copied now because the record is moved into save below, while load, pin and the file name
    // still need the id.
    const QString id = record.id();

    bool ok = true;
    const auto report = [&ok](const char* what, qint64 stallMs) {
        // The limit itself is a miss: 49 passes, while 50 and -1 do not.
        const bool fine = stallMs >= 0 && stallMs < kMaxStallMs;
        ok = ok && fine;
        std::printf("%-34s longest UI-thread stall %4lld ms (target < %lld ms) %s\n", what,
                    static_cast<long long>(stallMs), static_cast<long long>(kMaxStallMs), fine ? "OK" : "OVER");
    };

    qint64 fileBytes = 0;
    report("save (new file)", longestStall([&]() -> QCoro::Task<> {
               // Moved in and taken back from the result, so this thread does not copy the big
               // payload and the next save has a record to work on.
               TaskHistoryItem saved = co_await store.save(std::move(record), email);
               record = std::move(saved);
           }));
    report("save again (pin carried over)", longestStall([&]() -> QCoro::Task<> {
               TaskHistoryItem saved = co_await store.save(std::move(record), email);
               record = std::move(saved);
           }));
    report("list", longestStall([&]() -> QCoro::Task<> {
               const QList<TaskHistoryItem> listed = co_await store.list(email);
               // Holds the number of steps in the first listed record, or 0 for an empty list; the
               // last line prints it as steps.
               fileBytes = listed.isEmpty() ? 0 : qint64(listed.first().payload().at("steps").size());
           }));
    report("load", longestStall([&]() -> QCoro::Task<> {
               const std::optional<TaskHistoryItem> loaded = co_await store.load(id, email);
               Q_UNUSED(loaded);
           }));
    report("pin", longestStall([&]() -> QCoro::Task<> { co_await store.setPinned(id, true, email); }));

    const QFileInfo file(QDir(TaskHistoryStore::historyDir(email)).filePath(id + QStringLiteral(".json")));
    // Decimal megabytes, while kTargetBytes is binary: 20 x 1024 x 1024 bytes would print as 21.0
    // MB.
    std::printf("record file: %.1f MB, %lld steps\n", double(file.size()) / 1e6, static_cast<long long>(fileBytes));
    return ok ? 0 : 1;
}
