// The video preview and trim dialog over the app hosted in the engine view: with a fake
// player for the player's states, and with real MP4 clips, the real video plugin and the
// real ffmpeg for playback and trimming.

#include "signed_in_app.h"
#include "engine/plugin_registrar.h"
#include "support/child_processes.h"
#include "support/fake_clock.h"
#include "support/fake_video_player.h"
#include "support/fake_video_player_service.h"
#include "support/test_clips.h"
#include "support/test_files.h"
#include "ui_helpers.h"
#include "utils/ffmpeg_bin.h"
#include "video_player_plugin.h"
#include "widgets/choice_chip.h"
#include "widgets/local_path_line.h"
#include "widgets/notice_overlay.h"
#include "widgets/overlay_dialog.h"
#include "widgets/range_slider.h"
#include "widgets/video_preview_dialog.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPointer>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

using namespace testing;

namespace {

// Finds the preview by the type of its box, not by a stored pointer. Hidden dialogs are skipped,
// because a dismissed overlay can still be a child of the view for a while. Returns null when no
// preview is showing.
VideoPreviewDialog* openPreview(const SignedInApp& hosted)
{
    for (OverlayDialog* dialog : hosted.view()->findChildren<OverlayDialog*>()) {
        if (auto* box = qobject_cast<VideoPreviewDialog*>(dialog->box()); box && dialog->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Treats any visible overlay whose box is not the preview as the alert, so a confirm question is
// found while the preview stays open below it. Tests also use the null result as proof that no
// question was asked.
QWidget* alertBox(const SignedInApp& hosted)
{
    for (OverlayDialog* dialog : hosted.view()->findChildren<OverlayDialog*>()) {
        if (dialog->isVisible() && !qobject_cast<VideoPreviewDialog*>(dialog->box())) {
            return dialog->box();
        }
    }
    return nullptr;
}

// Gives an empty string when no notice is up, so a test can compare against an empty text to state
// that no notice appeared.
QString noticeText(const SignedInApp& hosted)
{
    NoticeOverlay* notice = NoticeOverlay::current(hosted.app());
    return notice ? notice->text() : QString();
}

// Matches the whole label, so "2.0x" has to be written just as the chip shows it. An unknown label
// gives null, which callers must expect before using the result.
ChoiceChip* chip(QWidget* root, const QString& text)
{
    for (ChoiceChip* c : root->findChildren<ChoiceChip*>()) {
        if (c->text() == text) {
            return c;
        }
    }
    return nullptr;
}

// Sees every event of the application just before it is delivered.
class EventWatch : public QObject {
public:
    // The callback is stored before the filter is installed, so the first event seen already finds
    // it. A filter on the application object sees events for objects of the main thread, whichever
    // widget or process they go to.
    explicit EventWatch(std::function<void(QObject*, QEvent*)> watch) : m_watch(std::move(watch))
    {
        qApp->installEventFilter(this);
    }
    // The filter goes with the object. Whatever the callback captures by reference must outlive
    // the watch, so declare those variables before it.
    ~EventWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Runs ahead of the receiver, so the callback can change state that the receiver will then
        // find. The base filter returns false, so the event itself still goes on to its target.
        m_watch(watched, event);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QObject*, QEvent*)> m_watch;
};

}  // namespace

// Each test opens the dialog through its asynchronous show() and keeps the pending answer in a
// Started object while it drives the widgets. An answer of nullopt means that the dialog ended
// without a new file path; a trim that succeeds answers with the path of the cut.
class TestVideoPreview : public QObject {
    Q_OBJECT

    std::unique_ptr<SignedInApp> m_hosted;
    // Holds the clips of the running test; the directory is deleted with its content when this is
    // reset.
    std::unique_ptr<QTemporaryDir> m_files;

    // Looks the dialog up afresh on each poll, so it can be called right after show(), before the
    // dialog is on screen.
    VideoPreviewDialog* waitReady()
    {
        VideoPreviewDialog* preview = nullptr;
        uitest::waitFor([&] {
            preview = openPreview(*m_hosted);
            return preview && preview->isReady();
        });
        return preview;
    }

    // The file has to exist even though its content is never played: a missing path ends in the
    // dialog's error state before any player is made, as missingFileDisablesControls shows.
    QString fakeClip(const QString& name)
    {
        const QString path = m_files->filePath(name);
        writeFile(path, QByteArray(4096, 'v'));  // not a video: the fake player does not read it
        return path;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function, and before each data row of it, so rows share
    // neither the app nor the files.
    void init()
    {
        m_hosted = std::make_unique<SignedInApp>();
        m_files = std::make_unique<QTemporaryDir>();
        // Trims run the ffmpeg found in the build's runtime directory. missingFfmpegRefusesTrim
        // overrides this again inside its own body.
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
    }

    // Runs after a failed check too. The app goes before the directory, so that dialogs and
    // players are gone when their clips are deleted. A test may have reset the app already;
    // resetting an empty pointer does nothing.
    void cleanup()
    {
        m_hosted.reset();
        m_files.reset();
        FfmpegBin::overrideProgramDirForTesting(QString());
    }

    // Qt Test pairs this with formatsTimes by the _data suffix, and QFETCH there must use the
    // column names and types given here.
    void formatsTimes_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("00:00.0");
        // 65432 ms is 1 min 5 s and 432 ms; the 432 is cut to 4 tenths.
        QTest::newRow("tenths cut") << 65432.0 << QStringLiteral("01:05.4");
        // 3725000 ms is 1 h 2 min 5 s, and just the 02:05 is shown.
        QTest::newRow("hours dropped") << 3725000.0 << QStringLiteral("02:05.0");
        // 1999.6 becomes 2000 before it is split, giving 02.0; cutting it to 1999 first would give
        // 01.9.
        QTest::newRow("rounded to whole ms first") << 1999.6 << QStringLiteral("00:02.0");
        // Tenths are cut, not rounded: 199 ms stays at 0.1, where rounding would give 0.2.
        QTest::newRow("just under a tenth") << 199.0 << QStringLiteral("00:00.1");
    }

    void formatsTimes()
    {
        QFETCH(double, ms);
        QFETCH(QString, text);
        QCOMPARE(VideoPreviewDialog::formatTime(ms), text);
    }

    // The path is never created, so the dialog opens in its error state: the message is set, the
    // playing and trimming controls are disabled, and closing still works.
    void missingFileDisablesControls()
    {
        FakeVideoPlayerService service;
        const QString gone = m_files->filePath("gone.mp4");
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), gone, QStringLiteral("图生视频预览"), true));
        VideoPreviewDialog* preview = nullptr;
        // The assignment inside the condition repeats the lookup at each poll, so preview is set
        // as soon as the dialog shows.
        QTRY_VERIFY((preview = openPreview(*m_hosted)) && !preview->errorText().isEmpty());
        QCOMPARE(preview->errorText(), QStringLiteral("文件不存在：") + gone);
        QVERIFY(uitest::hasText(preview, QStringLiteral("文件不存在：") + gone));
        QVERIFY(!uitest::button(preview, QStringLiteral("播放"))->isEnabled());
        QVERIFY(!chip(preview, QStringLiteral("2.0x"))->isEnabled());
        QVERIFY(!uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件"))->isEnabled());
        QVERIFY(!preview->positionSlider()->isEnabled());
        QVERIFY(!preview->rangeSlider()->isEnabled());
        // The file is checked before a player is requested, so the service has made none.
        QVERIFY(service.players().isEmpty());
        // A click outside does not close it; the close button does, with none.
        QTest::mouseClick(m_hosted->view(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // That nothing closes cannot be polled for, so a fixed wait gives a wrong close time to
        // take effect before the check.
        QTest::qWait(50);
        QVERIFY(openPreview(*m_hosted));
        uitest::click(uitest::button(preview, QStringLiteral("关闭")));
        QTRY_VERIFY(result.done());
        QCOMPARE(result.value(), std::nullopt);
    }

    void playerFailureShowsItsMessage()
    {
        FakeVideoPlayerService service;
        // Set before show(), because the hook has to be in place when the dialog asks for its
        // player. The error makes that player fail to initialise.
        service.prepare = [](FakeVideoPlayer& player) { player.initError = QStringLiteral("无法解码该视频"); };
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), fakeClip("bad.mp4"), QStringLiteral("原视频"), false));
        VideoPreviewDialog* preview = nullptr;
        QTRY_VERIFY((preview = openPreview(*m_hosted)) && !preview->errorText().isEmpty());
        QCOMPARE(preview->errorText(), QStringLiteral("无法解码该视频"));
        QVERIFY(!preview->player());
        // The failed player was released and dropped.
        QCOMPARE(service.players().size(), 1);
        // The service still counts the player it made, while its pointer to that player has turned
        // null: the player was deleted, not merely detached from the dialog.
        QVERIFY(!service.lastPlayer());
        QVERIFY(!uitest::button(preview, QStringLiteral("播放"))->isEnabled());
    }

    // A file that is no video, played by the real plugin: the error line speaks Chinese
    // first, whatever words the media backend has for it.
    void brokenClipSaysWhyInChinese()
    {
        // No fake service exists in this test, so the plugin registered here supplies the player.
        // It must be registered before the dialog opens.
        VideoPlayerPluginRegisterWithRegistrar(
            m_hosted->engine()->registrar(QStringLiteral(CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME))->ref());
        const QString broken = m_files->filePath("broken.mp4");
        writeFile(broken, QByteArray(4096, 'x'));
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), broken, QStringLiteral("原视频"), false));
        VideoPreviewDialog* preview = nullptr;
        // The real backend has to open the file and give up on it, hence a wait far longer than
        // the default.
        QTRY_VERIFY_WITH_TIMEOUT((preview = openPreview(*m_hosted)) && !preview->errorText().isEmpty(), 25000);
        const QString shown = preview->errorText();
        QVERIFY(uitest::hasText(preview, shown));
        // A whole Chinese sentence before any Latin letter.
        static const QRegularExpression chineseFirst(QStringLiteral("^[\\x{4e00}-\\x{9fff}][^A-Za-z]*。"));
        // The first character must lie in U+4E00 to U+9FFF, and a Chinese full stop must come
        // before any Latin letter. The pattern has no end anchor, so backend words may follow that
        // sentence.
        QVERIFY2(chineseFirst.match(shown).hasMatch(), qPrintable(shown));
        QVERIFY(!uitest::button(preview, QStringLiteral("播放"))->isEnabled());
        m_hosted->screenshot(QStringLiteral("video-preview-broken-clip"));
    }

    void endFreezesAndPlayRestarts_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("seeksBack");
        QTest::newRow("3 s clip") << qint64(3000) << true;
        QTest::newRow("80 ms clip is only paused") << qint64(80) << false;
    }

    // Drives one clip to its end and starts it again. Two lengths are used because the freeze at
    // the end works by a seek on a normal clip, but by a pause alone on a very short one.
    void endFreezesAndPlayRestarts()
    {
        QFETCH(qint64, duration);
        QFETCH(bool, seeksBack);
        FakeVideoPlayerService service;
        service.prepare = [duration](FakeVideoPlayer& player) { player.duration = duration; };
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), fakeClip("clip.mp4"), QStringLiteral("合并成片"), false));
        VideoPreviewDialog* preview = waitReady();
        QVERIFY(preview);
        FakeVideoPlayer* player = service.lastPlayer();
        QVERIFY(!player->looping);
        QCOMPARE(preview->lengthMs(), duration);
        if (duration > 120) {
            // (A clip within the 120 ms end window is at its end from the start.)
            QVERIFY(player->isPlaying());
            QVERIFY(uitest::button(preview, QStringLiteral("暂停")));
            // Halfway through 3000 ms is 1500, well outside the last 120 ms, so the clip must not
            // count as ended yet.
            player->advanceTo(duration / 2);
            QVERIFY(!preview->isAtEnd());
        }
        player->finish();
        QVERIFY(preview->isAtEnd());
        QVERIFY(!player->isPlaying());
        // The freeze seeks to 40 ms before the end: 3000 - 40 = 2960 for the long clip. The list
        // is compared whole, so a second seek, or any seek on the 80 ms clip, fails the test.
        QCOMPARE(player->seeks, seeksBack ? QList<qint64>{duration - 40} : QList<qint64>{});
        // The position shows the full length while frozen.
        QCOMPARE(preview->positionSlider()->value(), int(duration));
        QVERIFY(uitest::hasText(preview, VideoPreviewDialog::formatTime(double(duration))));
        uitest::click(uitest::button(preview, QStringLiteral("播放")));
        // Play at the end starts over from 0 instead of going on from the frozen position.
        QCOMPARE(player->seeks.last(), 0);
        // An 80 ms clip is within its 120 ms end window even at position 0, so the playing state
        // and the end flag are checked for the longer clip alone.
        if (seeksBack) {
            QVERIFY(player->isPlaying());
            QVERIFY(!preview->isAtEnd());
            QVERIFY(uitest::button(preview, QStringLiteral("暂停")));
        } else {
            // Played from 0, never seeking back from the end.
            QCOMPARE(player->seeks, QList<qint64>{0});
        }
    }

    // Follows a trim that fails in ffmpeg: the first player is released, a second one takes over
    // on the same source with the chosen speed, the range goes back to the full clip, and the
    // dialog stays open with the reason.
    void speedReachesPlayerAndSurvivesFailedTrim()
    {
        FakeVideoPlayerService service;
        const QString source = fakeClip("junk.mp4");
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), source, QStringLiteral("Seedance 预览"), true));
        VideoPreviewDialog* preview = waitReady();
        QVERIFY(preview);
        // The dialog deletes its player once released: followed, never read after that.
        QPointer<FakeVideoPlayer> first = service.lastPlayer();
        uitest::click(chip(preview, QStringLiteral("2.0x")));
        QCOMPARE(first->speed, 2.0);
        QVERIFY(chip(preview, QStringLiteral("2.0x"))->isSelected());
        QVERIFY(!chip(preview, QStringLiteral("1.0x"))->isSelected());
        // Keep 0.5 s .. 2.5 s; the real ffmpeg fails on a file that is no video.
        preview->rangeSlider()->dragThumbTo(true, 500);
        preview->rangeSlider()->dragThumbTo(false, 2500);
        // The last seek is still the new start, 500 ms, although the end thumb was moved to 2500
        // after it. The picture follows the start of the kept range.
        QCOMPARE(first->seeks.last(), 500);
        QVERIFY(uitest::hasText(preview, QStringLiteral("裁剪  00:00.5 – 00:02.5")));
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        QTRY_VERIFY(alertBox(*m_hosted));
        QVERIFY(uitest::hasText(alertBox(*m_hosted),
                                QStringLiteral("将保留 00:00.5 – 00:02.5，并保存裁剪结果（原文件会被替换或清理）：\n") +
                                    source));
        uitest::click(uitest::button(alertBox(*m_hosted), QStringLiteral("确认裁剪")));
        QTRY_VERIFY(preview->isTrimming());
        // A trim replaces the file that the player has open, so the player must be both released
        // and deleted. The QPointer turning null shows the deletion.
        QTRY_VERIFY(service.releases() == 1 && !first);
        // Trimming ending is not enough: the replacement player also has to be initialised before
        // its state can be read below.
        QTRY_VERIFY_WITH_TIMEOUT(!preview->isTrimming() && preview->isReady(), 20000);
        QVERIFY(preview->errorText().startsWith(QStringLiteral("裁剪失败：")));
        QVERIFY(uitest::hasText(preview, preview->errorText()));
        // The failure is told twice, in the dialog's error line and as a notice over the app, with
        // the same text.
        QCOMPARE(noticeText(*m_hosted), preview->errorText());
        QVERIFY(QFile::exists(source));
        QCOMPARE(service.players().size(), 2);
        // The speed lives in the dialog and is applied to the new player, so a failed trim does
        // not fall back to 1.0x.
        QCOMPARE(service.lastPlayer()->speed, 2.0);
        QVERIFY(service.lastPlayer()->isPlaying());
        // The range chosen before the failure is dropped: 0.5 s to 2.5 s becomes the whole length
        // again.
        QCOMPARE(preview->rangeStart(), 0);
        QCOMPARE(preview->rangeEnd(), preview->lengthMs());
        QVERIFY(!result.done());
    }

    // The dialog over `source` with trimming on; the fake player reports it as `lengthMs` long.
    QCoro::Task<std::optional<QString>> showForTrim(FakeVideoPlayerService& service, const QString& source,
                                                    qint64 lengthMs)
    {
        // The fake player never reads the file, so lengthMs must agree with the real clip: the
        // slider works in the player's milliseconds, while ffmpeg cuts the file itself. This
        // helper and confirmTrimOf stand among the slots but are not run as tests, since Qt Test
        // runs slots without parameters that return nothing.
        service.prepare = [lengthMs](FakeVideoPlayer& player) { player.duration = lengthMs; };
        return VideoPreviewDialog::show(m_hosted->context(), source, QStringLiteral("图生视频预览"), true);
    }
    // Keeps start .. end in the dialog once it is ready and confirms the trim.
    VideoPreviewDialog* confirmTrimOf(qint64 start, qint64 end)
    {
        VideoPreviewDialog* preview = waitReady();
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // pointer. Null tells the caller, which does the check.
        if (!preview) {
            return nullptr;
        }
        preview->rangeSlider()->dragThumbTo(false, end);
        preview->rangeSlider()->dragThumbTo(true, start);
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        // The question opens some time after the click. If it never comes, for example because the
        // range was refused, the helper gives up here instead of clicking a button on a null box.
        if (!uitest::waitFor([this] { return alertBox(*m_hosted) != nullptr; })) {
            return nullptr;
        }
        uitest::click(uitest::button(alertBox(*m_hosted), QStringLiteral("确认裁剪")));
        return preview;
    }

    // The trim ends just as its dialog is dismissed (its page replaced): the dialog is hidden
    // but not yet gone. Nobody takes the new path; the cut takes the source's name, which the
    // caller still holds, and no second file is left.
    void trimEndingAsItsDialogIsDismissedHandsNothingOver()
    {
        FakeVideoPlayerService service;
        const QString source = m_files->filePath("clip.mp4");
        // ffmpeg really cuts this file, so it must be a true clip. Its 2.0 s match the 2000 ms
        // given to the fake player below.
        makeClip(source, 320, 180, 2.0, true);
        const QByteArray original = readFile(source);
        // Declared before the watch that captures it, so it outlives the filter. It stays null
        // until the trim is confirmed, which keeps the filter idle while the dialog opens.
        QPointer<OverlayDialog> dialog;
        bool dismissed = false;
        // Code waiting for a child process resumes from a queued call to the process once the
        // child has ended; the cut's probe (three arguments) is the trim's last child. The
        // dialog is dismissed just before that call, so the trim's end finds it hidden.
        EventWatch watch([&dialog, &dismissed](QObject* watched, QEvent* event) {
            // A queued call arrives as a MetaCall event, so everything else is passed over at
            // once. This runs for every event that reaches the filter.
            if (event->type() != QEvent::MetaCall || !dialog) {
                return;
            }
            auto* process = qobject_cast<QProcess*>(watched);
            // The flag lets this happen once. NotRunning separates the call after the child's end
            // from those during its run, and the argument count tells the probe from the longer
            // ffmpeg command.
            if (!dismissed && process && process->state() == QProcess::NotRunning && process->arguments().size() == 3) {
                dismissed = true;
                dialog->dismiss();
            } else if (dismissed && watched == dialog && dialog->value().isValid()) {
                // Closed once more, with the path, after its dismissal: the second close would
                // resume the caller's wait a second time, after it has ended. Only the first
                // goes through, so the caller's answer shows.
                QCoreApplication::removePostedEvents(dialog, QEvent::MetaCall);
            }
        });
        Started<std::optional<QString>> result(showForTrim(service, source, 2000));
        VideoPreviewDialog* preview = confirmTrimOf(500, 1500);
        QVERIFY(preview);
        // Arms the watch. This has to come before the wait below, whose event loop delivers the
        // calls that the filter looks for.
        dialog = OverlayDialog::of(preview);
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(result.done(), 30000);
        QVERIFY(dismissed);
        // The dismissal settles the answer: no path is returned, although the cut itself
        // succeeded.
        QCOMPARE(result.value(), std::nullopt);
        QVERIFY(QFile::exists(source));
        QVERIFY(readFile(source) != original);
        // 1500 - 500 ms leaves 1.0 s. Lengths between 0.7 and 1.3 s pass, so the uncut 2.0 s clip
        // would not.
        QVERIFY(qAbs(probeClip(source).durationSec - 1.0) < 0.3);
        // A cut is first written beside the source with "-cut-" in its name. None being left shows
        // that the file was moved over the source, not copied.
        QCOMPARE(QDir(m_files->path()).entryList({QStringLiteral("*-cut-*")}, QDir::Files), QStringList());
    }

    // Quitting the program while ffmpeg cuts ends ffmpeg with it; the source is untouched and
    // no cut file is left beside it.
    void quittingMidTrimEndsFfmpegAndKeepsTheSource()
    {
        FakeVideoPlayerService service;
        const QString source = m_files->filePath("long clip.mp4");
        // Long enough, with 19 of its 20 seconds kept, for ffmpeg to be still at work when the
        // window closes.
        makeClip(source, 640, 360, 20.0, true);
        const QByteArray original = readFile(source);
        Started<std::optional<QString>> result(showForTrim(service, source, 20000));
        QVERIFY(confirmTrimOf(500, 19500));
        QList<qint64> ffmpeg;
        // The process ids are gathered while ffmpeg runs, because the checks after the close need
        // to ask about these very processes.
        QTRY_VERIFY_WITH_TIMEOUT(!(ffmpeg = childProcesses(QStringLiteral("ffmpeg"))).isEmpty(), 20000);
        // Ends any ffmpeg left over if a check below fails and leaves the function early. The call
        // needs its testing:: prefix, as the guard variable has the same name and would hide the
        // function.
        const auto killLeft = qScopeGuard([&ffmpeg] { testing::killLeft(ffmpeg); });

        // The main window closes, as the user quits the program.
        QVERIFY(m_hosted->view()->close());
        for (qint64 pid : std::as_const(ffmpeg)) {
            // Checked without polling: ffmpeg must have ended by the time close() returns, not at
            // some later moment.
            QVERIFY2(!isRunning(pid), qPrintable(QStringLiteral("ffmpeg %1 runs on").arg(pid)));
        }
        QCOMPARE(readFile(source), original);
        QCOMPARE(QDir(m_files->path()).entryList({QStringLiteral("*-cut-*")}, QDir::Files), QStringList());
        // Tearing the app down must not start another ffmpeg or finish the cut late, so the
        // processes and the source are checked again afterwards.
        m_hosted.reset();
        QVERIFY(childProcesses(QStringLiteral("ffmpeg")).isEmpty());
        QCOMPARE(readFile(source), original);
    }

    // Covers both limits. A start moved by 40 ms counts as unchanged and one moved by 60 ms does
    // not. A range of 1150 - 1000 = 150 ms is refused, while 1200 - 1000 = 200 ms is accepted, so
    // the minimum itself is allowed.
    void confirmChecksTheRange_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("asks");
        QTest::newRow("untouched") << qint64(0) << qint64(3000) << QString() << QStringLiteral("未改动区间，无需裁剪")
                                   << false;
        QTest::newRow("start at 40 ms") << qint64(40) << qint64(3000) << QString()
                                        << QStringLiteral("未改动区间，无需裁剪") << false;
        QTest::newRow("start at 60 ms") << qint64(60) << qint64(3000) << QString() << QString() << true;
        QTest::newRow("150 ms range") << qint64(1000) << qint64(1150) << QStringLiteral("裁剪区间太短（至少 0.2 秒）")
                                      << QString() << false;
        QTest::newRow("200 ms range asks") << qint64(1000) << qint64(1200) << QString() << QString() << true;
    }

    // A confirm click ends in one of three ways: an error line, a notice, or the question.
    // Whichever it is, the player must not be touched until the user has agreed to the trim.
    void confirmChecksTheRange()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QString, error);
        QFETCH(QString, notice);
        QFETCH(bool, asks);
        FakeVideoPlayerService service;
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), fakeClip("clip.mp4"), QStringLiteral("图生视频预览"), true));
        VideoPreviewDialog* preview = waitReady();
        QVERIFY(preview);
        preview->rangeSlider()->dragThumbTo(false, end);
        preview->rangeSlider()->dragThumbTo(true, start);
        FakeVideoPlayer* player = service.lastPlayer();
        // Counted after the drags, since moving the start thumb seeks by itself. Any difference at
        // the end then comes from the confirm click or the cancel.
        const int seeks = int(player->seeks.size());
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        // Some rows expect no question, which cannot be waited for, so a short fixed wait gives
        // one time to appear.
        QTest::qWait(50);
        QCOMPARE(preview->errorText(), error);
        QCOMPARE(noticeText(*m_hosted), notice);
        QCOMPARE(alertBox(*m_hosted) != nullptr, asks);
        if (asks) {
            uitest::click(uitest::button(alertBox(*m_hosted), QStringLiteral("取消")));
            // The question closes some time after the click, and its box must be gone before the
            // player's state is compared.
            QTRY_VERIFY(!alertBox(*m_hosted));
        }
        // The player is left as it was.
        QCOMPARE(service.players().size(), 1);
        QVERIFY(!player->isReleased());
        QCOMPARE(player->seeks.size(), seeks);
        QVERIFY(!preview->isTrimming());
    }

    void missingFfmpegRefusesTrim()
    {
        FakeVideoPlayerService service;
        // The temporary directory holds no ffmpeg, so the lookup fails. This replaces the override
        // made in init().
        FfmpegBin::overrideProgramDirForTesting(m_files->path());
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), fakeClip("clip.mp4"), QStringLiteral("图生视频预览"), true));
        VideoPreviewDialog* preview = waitReady();
        QVERIFY(preview);
        preview->rangeSlider()->dragThumbTo(true, 1000);
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        // The refusal comes before the range is confirmed: the error is read right after the
        // click, and no question is shown.
        QCOMPARE(preview->errorText(), QStringLiteral("未找到自带 ffmpeg，无法裁剪"));
        QVERIFY(service.lastPlayer()->isPlaying() || !service.lastPlayer()->isReleased());
        QVERIFY(!alertBox(*m_hosted));
    }

    // A click on the position slider's groove and the arrow keys seek, and the slider stays
    // where they put it.
    void positionSliderSeeksOnClicksAndKeys()
    {
        FakeVideoPlayerService service;
        // A minute of clip leaves room for a key step in either direction from the clicked
        // position.
        service.prepare = [](FakeVideoPlayer& player) { player.duration = 60000; };
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), fakeClip("long.mp4"), QStringLiteral("预览"), false));
        VideoPreviewDialog* preview = waitReady();
        QVERIFY(preview);
        FakeVideoPlayer* player = service.lastPlayer();
        QSlider* slider = preview->positionSlider();
        // The slider needs its range from the player and its size from the layout before the
        // click: on an empty rectangle the click point would be meaningless. The maximum of 60000
        // shows that slider units are milliseconds.
        QTRY_VERIFY(slider->isEnabled() && slider->maximum() == 60000 && !slider->rect().isEmpty());
        // Drops any seeks made while opening, so the first entry from here on comes from the
        // click.
        player->seeks.clear();
        // Far right of the groove, away from the handle at the start.
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 4, slider->height() / 2));
        QTRY_VERIFY(!player->seeks.isEmpty());
        const qint64 clicked = player->seeks.last();
        QVERIFY2(clicked > 0, qPrintable(QString::number(clicked)));
        // The player and the slider must agree on the target; a slider that sprang back to the old
        // position would fail the next check.
        QCOMPARE(player->positionMs(), clicked);
        QCOMPARE(slider->value(), int(clicked));
        slider->setFocus(Qt::TabFocusReason);
        QTest::keyClick(slider, Qt::Key_Left);
        QTRY_VERIFY(player->seeks.last() < clicked);
        QCOMPARE(slider->value(), int(player->seeks.last()));
        // The right key is measured from where the left key landed, so the test does not depend on
        // the size of a key step.
        const qint64 left = player->seeks.last();
        QTest::keyClick(slider, Qt::Key_Right);
        QTRY_VERIFY(player->seeks.last() > left);
        QCOMPARE(slider->value(), int(player->positionMs()));
        m_hosted->screenshot(QStringLiteral("preview-seeked"));
        uitest::click(uitest::button(preview, QStringLiteral("关闭")));
        QTRY_VERIFY(result.done());
    }

    // The picture keeps the clip's shape inside the video area; 9:16 until the player knows it,
    // then the shape the player learns while it plays.
    void videoKeepsItsAspectRatio_data()
    {
        QTest::addColumn<double>("reported");
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("learned");
        QTest::newRow("landscape") << 16.0 / 9.0 << 16.0 / 9.0 << 16.0 / 9.0;
        QTest::newRow("portrait") << 9.0 / 16.0 << 9.0 / 16.0 << 9.0 / 16.0;
        // A reported ratio of 0 stands for a shape not known yet. The dialog then uses 9:16, which
        // is 0.5625, until the player reports 16:9.
        QTest::newRow("unknown") << 0.0 << 0.5625 << 16.0 / 9.0;
    }
    void videoKeepsItsAspectRatio()
    {
        QFETCH(double, reported);
        QFETCH(double, shown);
        QFETCH(double, learned);
        FakeVideoPlayerService service;
        service.prepare = [reported](FakeVideoPlayer& player) { player.aspect = reported; };
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), fakeClip("shape.mp4"), QStringLiteral("预览"), false));
        VideoPreviewDialog* preview = waitReady();
        QVERIFY(preview);
        QWidget* view = preview->videoView();
        QVERIFY(view);
        QWidget* area = view->parentWidget();
        QTRY_VERIFY(view->isVisible() && !view->geometry().isEmpty());
        // Reads the geometry at each call, so the same lambda serves the polling below. Whole
        // pixels bend the ratio a little, such as 281 x 500 giving 0.562 for 0.5625, hence the
        // 0.02; an odd leftover pixel can move the centre by one.
        auto fitsAt = [view, area](double aspect) {
            const QRect box = view->geometry();
            // It fills the area one way and is centred the other.
            return qAbs(box.width() / double(box.height()) - aspect) < 0.02 && area->rect().contains(box) &&
                   (box.width() == area->width() || box.height() == area->height()) &&
                   qAbs(box.center().x() - area->rect().center().x()) <= 1 &&
                   qAbs(box.center().y() - area->rect().center().y()) <= 1;
        };
        auto boxText = [view] {
            return QStringLiteral("%1x%2").arg(view->geometry().width()).arg(view->geometry().height());
        };
        QVERIFY2(fitsAt(shown), qPrintable(boxText()));
        // The row's tag is part of the name, so the three rows do not overwrite each other's
        // picture.
        m_hosted->screenshot(QStringLiteral("preview-aspect-") + QString::fromLatin1(QTest::currentDataTag()));
        // The player learns the clip's shape once frames come.
        FakeVideoPlayer* player = service.lastPlayer();
        QVERIFY(player);
        // Set before the advance, so the new shape is in place when the position change reaches
        // the dialog.
        player->aspect = learned;
        player->advanceTo(200);
        QTRY_VERIFY2(fitsAt(learned), qPrintable(boxText()));
        uitest::click(uitest::button(preview, QStringLiteral("关闭")));
        QTRY_VERIFY(result.done());
    }

    void trimmingOffHasNoTrimControls()
    {
        FakeVideoPlayerService service;
        const QString path = fakeClip("lip.mp4");
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), path, QStringLiteral("对口型结果"), false));
        VideoPreviewDialog* preview = waitReady();
        QVERIFY(preview);
        // With trimming off the range slider is not created at all, rather than hidden, so code
        // using rangeSlider() must expect null.
        QVERIFY(!preview->rangeSlider());
        QVERIFY(!uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        QVERIFY(uitest::hasText(preview, QStringLiteral("对口型结果")));
        QCOMPARE(preview->findChild<LocalPathLine*>()->shownText(), path);
        QStringList speeds;
        for (ChoiceChip* c : preview->findChildren<ChoiceChip*>()) {
            speeds << c->text();
        }
        // Compared as a whole list, so this fixes the order of the speeds and also that the dialog
        // has no other choice chips.
        QCOMPARE(speeds, (QStringList{"0.5x", "1.0x", "2.0x", "4.0x"}));
        // The view's name carries the player's address in hexadecimal, which ties the view to this
        // very player.
        QCOMPARE(preview->videoView()->objectName(), QStringLiteral("vp-1-%1").arg(quintptr(preview->player()), 0, 16));
        uitest::click(uitest::button(preview, QStringLiteral("关闭")));
        QTRY_VERIFY(result.done());
        QCOMPARE(result.value(), std::nullopt);
        // The player may be deleted already or still be waiting for its deletion; in the second
        // case it must at least have been released.
        QTRY_VERIFY(service.lastPlayer() == nullptr || service.lastPlayer()->isReleased());
    }

    // Takes one clip through the whole path without fakes: frames, speed, the freeze at the end,
    // then a trim that succeeds and closes the dialog with the new path.
    void realClipPlaysFreezesAndTrims()
    {
        // The real plugin, registered through the engine as the host does.
        VideoPlayerPluginRegisterWithRegistrar(
            m_hosted->engine()->registrar(QStringLiteral(CV_VIDEO_PLAYER_PLUGIN_REGISTRAR_NAME))->ref());
        QVERIFY(VideoPlayerService::instance());
        const QString source = m_files->filePath("clip one.mp4");
        makeClip(source, 320, 180, 2.0, true);
        Started<std::optional<QString>> result(
            VideoPreviewDialog::show(m_hosted->context(), source, QStringLiteral("图生视频预览"), true));
        VideoPreviewDialog* preview = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((preview = openPreview(*m_hosted)) && preview->isReady(), 15000);
        QVERIFY2(preview->errorText().isEmpty(), qPrintable(preview->errorText()));
        QVERIFY(qAbs(preview->lengthMs() - 2000) < 150);

        // Frames reach the view's sink.
        QVideoSink* sink = preview->player()->videoSink();
        QVERIFY(sink);
        int frames = 0;
        connect(sink, &QVideoSink::videoFrameChanged, this, [&frames](const QVideoFrame& frame) {
            // An invalid frame carries no picture, so it does not count as proof of playback.
            if (frame.isValid()) {
                ++frames;
            }
        });
        // Several frames are needed, as a single one could be a still first picture.
        QTRY_VERIFY_WITH_TIMEOUT(frames >= 3, 10000);

        // A speed change reaches the media player.
        uitest::click(chip(preview, QStringLiteral("0.5x")));
        // The rate is read from the media player itself, so the check covers the whole way from
        // the chip to the backend.
        auto* media = preview->player()->findChild<QMediaPlayer*>();
        QVERIFY(media);
        QCOMPARE(media->playbackRate(), 0.5);
        // This also shortens the wait for the end: 2 s of clip take about half a second at this
        // speed.
        uitest::click(chip(preview, QStringLiteral("4.0x")));
        QCOMPARE(media->playbackRate(), 4.0);

        // It plays once, then stays on its last picture.
        QTRY_VERIFY_WITH_TIMEOUT(preview->isAtEnd(), 15000);
        QTRY_VERIFY(!preview->player()->isPlaying());
        // Waits on after the end to show that the state holds and that playback does not start
        // over.
        QTest::qWait(600);
        QVERIFY(preview->isAtEnd());
        QVERIFY(!preview->player()->isPlaying());
        QCOMPARE(preview->positionSlider()->value(), int(preview->lengthMs()));
        // The sink must still hold a picture, or the frozen view would be blank.
        QVERIFY(sink->videoFrame().isValid());

        // Keep 0.5 s .. 1.5 s.
        preview->rangeSlider()->dragThumbTo(true, 500);
        preview->rangeSlider()->dragThumbTo(false, 1500);
        m_hosted->screenshot(QStringLiteral("video-preview-trim"));
        uitest::click(uitest::button(preview, QStringLiteral("确认裁剪并覆盖原文件")));
        QTRY_VERIFY(alertBox(*m_hosted));
        uitest::click(uitest::button(alertBox(*m_hosted), QStringLiteral("确认裁剪")));
        QTRY_VERIFY(preview->isTrimming());
        QVERIFY(uitest::hasText(preview, QStringLiteral("正在裁剪并覆盖原文件…")));
        // Closing is blocked while the file is being replaced.
        QVERIFY(!uitest::button(preview, QStringLiteral("关闭"))->isEnabled());
        // No close click follows the confirmation: a successful trim ends the dialog by itself.
        QTRY_VERIFY_WITH_TIMEOUT(result.done(), 30000);
        const std::optional<QString> trimmed = result.value();
        QVERIFY(trimmed.has_value());
        QCOMPARE(QFileInfo(*trimmed).absolutePath(), QFileInfo(source).absolutePath());
        QVERIFY(QFileInfo(*trimmed).fileName().startsWith(QStringLiteral("clip one-cut-")));
        // With the answer taken, the cut keeps its own name and the source is removed. Callers
        // must go on with the returned path, as the old one no longer exists.
        QVERIFY(!QFile::exists(source));
        const ClipInfo info = probeClip(*trimmed);
        QVERIFY(info.hasVideo);
        QVERIFY(qAbs(info.durationSec - 1.0) < 0.3);
    }
};

QTEST_MAIN(TestVideoPreview)
#include "test_video_preview.moc"
