// The history screen over 5,000 task records (every 1,000th a UGC record of about 1 MiB):
// the time from opening the screen to its first page drawn, and the longest stall of the
// UI thread while a search term is typed, set against a plain TaskHistoryStore::list of the
// same records. Targets: first page < 400 ms, stall < 50 ms.

#include "bench_wait.h"
#include "features/history/history_card.h"
#include "features/history/history_screen.h"
#include "services/task_history_store.h"
#include "support/bench_host.h"
#include "support/coro_test.h"
#include "support/sample_records.h"
#include "support/temp_data_root.h"
#include "../tests/ui/ui_helpers.h"
#include "theme/corvanta_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <cstdio>

namespace {
constexpr int kRecords = 5000;
constexpr int kLargeEvery = 1000;
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CorvantaTheme::install(app);
    const testing::TempDataRoot root;
    const QString dir = TaskHistoryStore::historyDir(std::nullopt);
    const qint64 bytes = testing::writeSampleHistory(dir, kRecords, kLargeEvery);
    if (bytes < 0) {
        std::fprintf(stderr, "cannot write the sample files\n");
        return 1;
    }
    std::printf("records: %d (%d of about 1 MiB), %.1f MiB on disk\n", kRecords, kRecords / kLargeEvery,
                double(bytes) / (1 << 20));

    QElapsedTimer timer;
    timer.start();
    TaskHistoryStore store;
    const QList<TaskHistoryItem> listed = testing::await(store.list(std::nullopt), 120000);
    const double listMs = double(timer.nsecsElapsed()) / 1e6;
    if (listed.size() != kRecords) {
        std::fprintf(stderr, "listed %lld records\n", static_cast<long long>(listed.size()));
        return 1;
    }

    testing::BenchHost host;
    HistoryScreen* screen = nullptr;
    const double firstPageMs =
        host.showUntilPainted<HistoryCard>([&] { return screen = new HistoryScreen(host.context()); }, 120000);
    if (firstPageMs < 0 || screen->records().size() != kRecords) {
        std::fprintf(stderr, "the first page was not drawn\n");
        return 1;
    }

    testing::EventLoopChecker checker(50);
    for (const QChar c : QStringLiteral("窗台上的猫 12")) {
        uitest::typeText(screen->searchField(), QString(c));
        QTest::qWait(40);
    }
    bench::waitOrEnd([screen] { return !screen->passing().isEmpty() && screen->passing().size() < kRecords; }, 10000,
                     "the search to narrow the list");
    QTest::qWait(200);
    const qint64 stall = checker.longestStallMs();

    std::printf("plain TaskHistoryStore::list: %.1f ms\n", listMs);
    std::printf("open to first page drawn: %.1f ms (target < 400 ms), %.2fx the plain list\n", firstPageMs,
                firstPageMs / listMs);
    std::printf("longest UI-thread stall while typing: %lld ms (target < 50 ms)\n", static_cast<long long>(stall));
    std::printf("matches for the search: %lld\n", static_cast<long long>(screen->passing().size()));
    return 0;
}
