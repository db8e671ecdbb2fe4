// Opens the asset picker over a library of 2,000 image entries (one JPEG each) in the app
// hosted by the engine's view, then scrolls the whole grid. Reports the time from the call
// to the first drawn grid and the longest stall of the UI thread while tiles are made and
// thumbnails load. Targets: first grid < 300 ms, longest stall < 50 ms.

#include "bench_wait.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/json_util.h"
#include "core/provider_container.h"
#include "models/template_library.h"
#include "services/template_library_store.h"
#include "support/coro_test.h"
#include "support/temp_data_root.h"
#include "support/ui/hosted_app.h"
#include "widgets/library_asset_picker.h"
#include "widgets/library_picker_dialog.h"
#include "widgets/library_tile.h"
#include "widgets/overlay_dialog.h"
#include "widgets/thumbnail_view.h"
#include "widgets/tile_grid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kEntries = 2000;

qint64 threadCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Ticks every millisecond; the longest gap between two ticks is the longest stall. On a
// loaded machine a gap may be the UI thread waiting for a core, so the UI thread's own CPU
// time within each gap is kept too: that part is work that blocked the loop.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 gap = m_clock.restart();
            const qint64 cpu = threadCpuUs();
            m_longest = std::max(m_longest, gap);
            m_longestBusyUs = std::max(m_longestBusyUs, cpu - m_cpu);
            if (cpu - m_cpu > 15000 && qEnvironmentVariableIsSet("BENCH_TRACE")) {
                std::fprintf(stderr, "busy %lld ms at %lld ms\n", (long long)(cpu - m_cpu) / 1000,
                             (long long)m_since.elapsed());
            }
            m_cpu = cpu;
        });
        m_clock.start();
        m_since.start();
        m_cpu = threadCpuUs();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }
    qint64 longestBusyMs() const { return m_longestBusyUs / 1000; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_since;
    qint64 m_cpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestBusyUs = 0;
};

// Notes the first paint of the grid once it holds tiles.
class FirstPaint : public QObject {
public:
    FirstPaint(TileGrid* grid, QElapsedTimer& clock) : m_grid(grid), m_clock(clock) { grid->installEventFilter(this); }
    qint64 atMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_grid && event->type() == QEvent::Paint && atMs < 0 && m_grid->tileAt(0)) {
            atMs = m_clock.elapsed();
        }
        return false;
    }

private:
    TileGrid* m_grid;
    QElapsedTimer& m_clock;
};

bool writeLibrary(const QString& imageDir)
{
    QDir().mkpath(imageDir);
    Json index = Json::array();
    for (int i = 0; i < kEntries; ++i) {
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 7) % 360, 160, 220));
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        painter.end();
        const QString path = QDir(imageDir).filePath(QStringLiteral("img-%1.jpg").arg(i));
        if (!image.save(path, "JPG", 85)) {
            return false;
        }
        TemplateItem item{QStringLiteral("bench%1").arg(i),
                          TemplateKind::assetImage,
                          QStringLiteral("素材 %1").arg(i),
                          path,
                          1'700'000'000'000 + i,
                          std::nullopt,
                          0};
        index.push_back(item.toJson());
    }
    QFile file(QDir(TemplateLibraryStore::instance().rootDir()).filePath(QStringLiteral("index.json")));
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::fromStdString(index.dump(2))) > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const testing::TempDataRoot root;
    testing::await(AppConfig::load());
    if (!writeLibrary(root.path(QStringLiteral("bench-images")))) {
        std::fprintf(stderr, "cannot write the sample library\n");
        return 1;
    }
    ProviderContainer container;
    testing::HostedApp hosted(container);
    if (!hosted.waitExposed()) {
        std::fprintf(stderr, "the view was not shown\n");
        return 1;
    }
    QTest::qWait(500);

    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    auto picked = showLibraryAssetPicker(hosted.context(), TemplateKind::assetImage);
    LibraryPickerDialog* picker = nullptr;
    bench::waitOrEnd(
        [&] {
            auto* dialog = hosted.app().findChild<OverlayDialog*>();
            picker = dialog ? qobject_cast<LibraryPickerDialog*>(dialog->box()) : nullptr;
            return picker != nullptr;
        },
        5000, "the picker to open");
    FirstPaint firstPaint(picker->grid(), clock);
    bench::waitOrEnd([&] { return firstPaint.atMs >= 0; }, 10000, "the first drawn grid");
    const qint64 firstGridMs = firstPaint.atMs;
    auto* first = static_cast<LibraryTile*>(picker->grid()->tileAt(0));
    bench::waitOrEnd([&] { return first->thumbnail()->state() == ThumbnailView::State::Loaded; }, 10000,
                     "the first thumbnail");
    const qint64 firstThumbMs = clock.elapsed();

    // Scroll through the whole grid a screen at a time, as a user flicking down would.
    QScrollBar* bar = picker->findChild<QScrollArea*>()->verticalScrollBar();
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        QTest::qWait(16);
    }
    bench::waitOrEnd([&] { return picker->grid()->tileAt(kEntries - 1) != nullptr; }, 20000, "the last tile");
    auto* last = static_cast<LibraryTile*>(picker->grid()->tileAt(kEntries - 1));
    bench::waitOrEnd([&] { return last && last->thumbnail()->state() == ThumbnailView::State::Loaded; }, 20000,
                     "the last thumbnail");
    const qint64 doneMs = clock.elapsed();
    const qint64 stallMs = stalls.longestMs();
    const qint64 busyMs = stalls.longestBusyMs();

    std::printf("asset picker over %d image entries\n", kEntries);
    std::printf("  first drawn grid:         %5lld ms   (target < 300 ms) %s\n", (long long)firstGridMs,
                firstGridMs >= 0 && firstGridMs < 300 ? "ok" : "MISSED");
    std::printf("  first thumbnail shown:    %5lld ms\n", (long long)firstThumbMs);
    std::printf("  scrolled to the end:      %5lld ms\n", (long long)doneMs);
    std::printf("  longest UI-thread stall:  %5lld ms   (target < 50 ms) %s\n", (long long)stallMs,
                stallMs < 50 ? "ok" : "MISSED");
    std::printf("  longest UI-thread work between two loop turns: %lld ms (CPU time; the stall less waiting "
                "for a core)\n",
                (long long)busyMs);
    return 0;
}
