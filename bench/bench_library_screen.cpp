// The library screen over 2,000 image entries (PNG files of 640 x 480): the time from
// opening the screen to its first grid drawn, and the longest stall of the UI thread while
// the grid is scrolled from top to bottom. Targets: first grid < 300 ms, stall < 50 ms.

#include "features/library/library_card.h"
#include "features/library/library_screen.h"
#include "models/template_library.h"
#include "services/template_library_store.h"
#include "support/bench_host.h"
#include "support/coro_test.h"
#include "support/temp_data_root.h"
#include "theme/corvanta_theme.h"
#include "widgets/lazy_card_grid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <cstdio>

namespace {
// Writes the images and their index.json into the library store's root folder, then opens the
// screen on them, so the files must be there before the screen is built. The opening is timed up
// to the first painted card; after that a separate checker watches the event loop during the
// scroll. Missed targets show only in the printed numbers, while a failed setup or an undrawn grid
// ends with status 1.
constexpr int kEntries = 2000;

// Stops at the first image that cannot be saved. The index is written last, and a short write
// counts as failure too.
bool writeLibrary(const QString& root)
{
    const QString folder = QDir(root).filePath(QStringLiteral("model"));
    QDir().mkpath(folder);
    Json index = Json::array();
    for (int i = 0; i < kEntries; ++i) {
        QImage image(640, 480, QImage::Format_RGB32);
        // Neighbours differ by 37 degrees of hue, wrapping at 360: entry 10 gets 370 % 360 = 10.
        image.fill(QColor::fromHsv((i * 37) % 360, 120, 220));
        // The temporary painter ends with this statement, so the drawing is finished before the
        // image is saved.
        QPainter(&image).drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        const QString path = QDir(folder).filePath(QStringLiteral("模特_%1.png").arg(i));
        if (!image.save(path)) {
            return false;
        }
        TemplateItem item;
        // Padded to six digits: entry 42 becomes bench000042.
        item.id = QStringLiteral("bench%1").arg(i, 6, 10, QLatin1Char('0'));
        item.kind = TemplateKind::model;
        item.name = QStringLiteral("模特 %1").arg(i);
        item.filePath = path;
        // One millisecond apart, so no two entries share a creation time.
        item.createdAt = 1700000000000LL + i;
        index.push_back(item.toJson());
    }
    QFile file(QDir(root).filePath(QStringLiteral("index.json")));
    const QByteArray text = json::dumpPretty(index);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}
}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CorvantaTheme::install(app);
    const testing::TempDataRoot root;
    if (!writeLibrary(TemplateLibraryStore::instance().rootDir())) {
        std::fprintf(stderr, "cannot write the sample library\n");
        return 1;
    }
    std::printf("entries: %d image files of 640 x 480\n", kEntries);

    testing::BenchHost host;
    LibraryScreen* screen = nullptr;
    const double firstGridMs =
        host.showUntilPainted<LibraryCard>([&] { return screen = new LibraryScreen(host.context()); }, 60000);
    // The time is tested first, so the screen is only read once a paint was reported.
    if (firstGridMs < 0 || screen->entries().size() != kEntries) {
        std::fprintf(stderr, "the grid was not drawn\n");
        return 1;
    }

    auto* grid = screen->findChild<LazyCardGrid*>();
    // Created after the first grid is drawn, which keeps the opening out of the scroll's stall.
    testing::EventLoopChecker checker(50);
    QScrollBar* bar = grid->verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        // Half a viewport at a time, so no row is skipped. The bar clamps the value to its
        // maximum, which ends the loop; the maximum is read afresh each turn in case the grid
        // grows.
        bar->setValue(bar->value() + grid->viewport()->height() / 2);
        QTest::qWait(16);
    }
    // Leaves time for work started by the last scroll steps to show up in the stall.
    QTest::qWait(300);
    const qint64 stall = checker.longestStallMs();
    std::printf("open to first grid drawn: %.1f ms (target < 300 ms)\n", firstGridMs);
    std::printf("longest UI-thread stall while scrolling to the end: %lld ms (target < 50 ms), of which the "
                "UI thread's own work: %lld ms\n",
                static_cast<long long>(stall), static_cast<long long>(checker.longestBusyMs()));
    std::printf("cards made: %lld of %d\n", static_cast<long long>(grid->cards().size()), kEntries);
    return 0;
}
