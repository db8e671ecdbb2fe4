// The UGC studio page over a stored draft of 20 steps, each with a first frame of 720 x 1280
// and a step video: the time from opening the page with the draft id to its step cards drawn,
// and the longest stall of the UI thread while a step's speech is typed.
// Targets: first drawn page < 500 ms, stall < 50 ms.

#include "features/ugc/ugc_screen.h"
#include "features/ugc/ugc_step_card.h"
#include "features/ugc/ugc_studio_state.h"
#include "services/ugc_history_store.h"
#include "support/bench_host.h"
#include "support/coro_test.h"
#include "support/temp_data_root.h"
#include "theme/corvanta_theme.h"
#include "widgets/captioned_text_box.h"
#include "../tests/ui/ui_helpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>

namespace {

constexpr int kSteps = 20;

// A draft of `kSteps` steps with scripts, local first frames and step videos (the videos
// are only paths: the page does not open them until previewed).
QString storeDraft(const testing::TempDataRoot& root)
{
    UgcDraft draft;
    draft.id = UgcHistoryStore().newId();
    draft.createdAt = 1;
    draft.updatedAt = 2;
    draft.productName = QStringLiteral("保温杯");
    draft.visualAnalysis = QStringLiteral("人物与产品光线一致");
    QDir().mkpath(root.path(QStringLiteral("frames")));
    for (int i = 0; i < kSteps; ++i) {
        QImage frame(720, 1280, QImage::Format_RGB32);
        frame.fill(QColor::fromHsv(i * 17 % 360, 150, 210));
        const QString path = root.path(QStringLiteral("frames/frame-%1.png").arg(i + 1));
        frame.save(path);
        UgcDraftStep step;
        step.model = i % 2 ? QStringLiteral("sora") : QStringLiteral("veo");
        step.speech = QStringLiteral("第 %1 段：这款保温杯双层真空，十二小时保温。").arg(i + 1);
        step.visualPrompt = QStringLiteral("画面 %1").arg(i + 1);
        step.firstFrameLocalPath = path;
        step.firstFrameUrl = QStringLiteral("http://127.0.0.1:9/media/frame-%1.png").arg(i + 1);
        step.videoUrl = QStringLiteral("http://127.0.0.1:9/media/step-%1.mp4").arg(i + 1);
        step.localVideoPath = root.path(QStringLiteral("frames/step-%1.mp4").arg(i + 1));
        step.status = QStringLiteral("video_ready");
        draft.steps.append(step);
    }
    draft.fusionLocalPath = root.path(QStringLiteral("frames/frame-1.png"));
    testing::await(UgcHistoryStore().save(draft, std::nullopt), 20000);
    return draft.id;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CorvantaTheme::install(app);
    const testing::TempDataRoot root;
    const QString id = storeDraft(root);

    testing::BenchHost host;
    UgcScreen* screen = nullptr;
    const double firstDrawnMs =
        host.showUntilPainted<UgcStepCard>([&] { return screen = new UgcScreen(host.context().withDraft(id)); }, 60000);
    if (firstDrawnMs < 0 || !QTest::qWaitFor([&] { return screen->stepCards().size() == kSteps; }, 10000)) {
        std::fprintf(stderr, "the step cards were not drawn (%f, %d)\n", firstDrawnMs,
                     screen ? int(screen->stepCards().size()) : -1);
        return 1;
    }

    // Let the first frames on screen decode, then type into the tenth step's speech.
    QTest::qWait(500);
    UgcStepCard* card = screen->stepCards().at(9);
    QPlainTextEdit* speech = card->speechBox()->box();
    speech->setFocus();
    speech->moveCursor(QTextCursor::End);
    testing::EventLoopChecker checker(50);
    for (const QChar c : QStringLiteral("再补一句：适合通勤和露营使用")) {
        uitest::typeText(speech, QString(c));
        QTest::qWait(40);
    }
    QTest::qWait(UgcStudioState::kAutosaveMs + 300);
    const qint64 stall = checker.longestStallMs();
    int redraws = 0;
    for (UgcStepCard* each : screen->stepCards()) {
        redraws += each->redrawCount();
    }

    std::printf("steps: %d with first frames of 720 x 1280\n", kSteps);
    std::printf("open with the draft id to step cards drawn: %.1f ms (target < 500 ms)\n", firstDrawnMs);
    std::printf("longest UI-thread stall while typing a speech (autosave included): %lld ms, %lld ms of work "
                "(target < 50 ms)\n",
                static_cast<long long>(stall), static_cast<long long>(checker.longestBusyMs()));
    std::printf("step card redraws in all: %d\n", redraws);
    return 0;
}
