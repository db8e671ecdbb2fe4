// The studio's whole pipeline against the stand-in cloud running as its own process.
#include "core/app_config.h"
#include "core/provider_container.h"
#include "models/ugc_langs.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "services/ugc_history_store.h"
#include "support/coro_test.h"
#include "support/dev_cloud_process.h"
#include "support/brisk_clock.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/ugc_pipeline_run.h"
#include "utils/ffmpeg_bin.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Takes one studio from raw materials to a merged film and two language variants, then proves that
// closing and reopening it loses nothing. The path runs from a registered account through uploaded
// images to generated steps, dubbed clips and merged films, with the resulting clips probed on
// disk. The first studio lives in an inner block, because leaving that block is what triggers its
// closing save. A second studio then restores the same draft id from the history store, and the
// two snapshots are compared without their save time.
class TestUgcPipelineE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void materialsToMergedFilmAndBack()
    {
        // Locals are destroyed in reverse order, so the container and the cloud process go before
        // the temporary folders they work in. Keep the folders declared first.
        testing::TempDataRoot home;
        QTemporaryDir state;
        QTemporaryDir materials;
        testing::DevCloudProcess cloud(QStringLiteral(DEV_CLOUD_EXE), state.path(), 1);
        // An empty address means the cloud process did not come up; its log then becomes the
        // failure text.
        QVERIFY2(!cloud.baseUrl().isEmpty(), qPrintable(cloud.log()));
        // Set before the container is created, so whatever the container reads of the address
        // already gets the local cloud.
        AppConfig::overrideApiBaseForTesting(cloud.baseUrl());
        FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
        testing::BriskClock clock;
        ProviderContainer container;
        // The draft is stored under this account's address; the lookup through the history store
        // further down has to use the same one.
        testing::await(container.read(authUserProvider).registerAccount("studio@example.cn", "secret1", "S"));
        QVERIFY(container.read(authUserProvider).state().has_value());

        const QString model = materials.filePath("model.png");
        const QString product = materials.filePath("product.png");
        QImage(320, 480, QImage::Format_RGB32).save(model);
        QImage picture(400, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkYellow);
        picture.save(product);
        const QString voice = materials.filePath("voice.m4a");
        testing::makeClip(voice, 64, 64, 0.5, true);

        // The process's first download loads the network and image plugins once; that start-up
        // cost is not the pipeline's, so it happens before the UI thread is watched.
        {
            auto& api = container.read(apiServiceProvider);
            // The upload gives the address that the download below fetches, so one round trip uses
            // the network both ways, and reading the result as a QImage loads the PNG support.
            const QString uploaded = testing::await(api.ensureRemoteImage(product));
            MediaCache cache;
            QVERIFY(!QImage(testing::await(cache.downloadImage(uploaded, "warm-up"))).isNull());
        }

        constexpr int kSteps = 3;
        // Two languages beside the English original.
        const QStringList kVariants{"zh", "ja"};
        // Both are declared outside the block because the studio that fills them is gone by the
        // time they are compared.
        QString draftId;
        UgcDraft finished;
        {
            UgcStudioState studio(container, std::nullopt);
            draftId = studio.draftId();
            // Watching starts after the studio is built and ends with the block, so it covers both
            // runs below.
            testing::EventLoopChecker checker(50);
            try {
                // Failures inside the run arrive as exceptions; caught here, they end the test
                // with their own text instead of leaving the slot.
                testing::await(testing::runWholePipeline(studio, model, product, voice, kSteps), 240000);
                testing::await(testing::runLanguageVariants(studio, kVariants), 240000);
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
            // The UI thread never worked 50 ms without returning to its loop; the wall-clock gap
            // also holds the time a loaded machine kept the process waiting.
            qInfo("longest UI-thread stall: %lld ms of work, %lld ms wall clock", checker.longestBusyMs(),
                  checker.longestStallMs());
            // Only the busy time decides; the wall-clock figure is logged but not checked.
            QVERIFY2(!checker.busyStalled(), qPrintable(QString("UI thread busy %1 ms").arg(checker.longestBusyMs())));

            QVERIFY(MediaCache::isLocalFile(studio.fusionLocalPath));
            QVERIFY(!studio.visualAnalysis->isEmpty());
            QCOMPARE(studio.steps.size(), kSteps);
            for (const auto& step : studio.steps) {
                QVERIFY(!step->speech.isEmpty() && !step->visualPrompt.isEmpty());
                QVERIFY(MediaCache::isLocalFile(step->firstFrameLocalPath));
                QVERIFY(step->hasOriginal());
                QVERIFY(step->hasDub());
                QCOMPARE(step->status, std::optional<QString>("dubbed"));
                QVERIFY(testing::probeClip(*step->localDubVideoPath).hasAudio);
            }
            QVERIFY(MediaCache::isLocalFile(studio.mergedUrl));
            const testing::ClipInfo film = testing::probeClip(*studio.mergedUrl);
            QVERIFY(film.hasVideo && film.hasAudio);
            QCOMPARE(QSize(film.width, film.height), QSize(720, 1280));
            // With three steps the limit is 3 * 2.5 = 7.5 s, which a film lacking a step's clip
            // would be likely to miss.
            QVERIFY2(film.durationSec > kSteps * 2.5, qPrintable(QString::number(film.durationSec)));
            // Three films on disk: the original and one per language, each with every step.
            QStringList films{*studio.mergedUrl};
            QCOMPARE(studio.locales.size(), kVariants.size());
            for (const QString& code : kVariants) {
                const UgcLocaleVariant* variant = findLocale(studio.locales, code);
                // Checked before use: a language without a variant ends the test here, naming its
                // code, instead of dereferencing null.
                QVERIFY2(variant, qPrintable(code));
                QCOMPARE(variant->status, QString("ready"));
                QCOMPARE(variant->speeches.size(), kSteps);
                for (int i = 0; i < kSteps; ++i) {
                    QVERIFY(!variant->speeches.at(i).trimmed().isEmpty());
                    // The dub paths run parallel to the speeches, so index i is the same step in
                    // both.
                    QVERIFY(MediaCache::isLocalFile(variant->localDubPaths.at(i)));
                }
                QVERIFY(MediaCache::isLocalFile(variant->mergedUrl));
                const testing::ClipInfo dubbed = testing::probeClip(*variant->mergedUrl);
                QVERIFY(dubbed.hasVideo && dubbed.hasAudio);
                QVERIFY2(dubbed.durationSec > kSteps * 2.5, qPrintable(QString::number(dubbed.durationSec)));
                films.append(*variant->mergedUrl);
            }
            films.removeDuplicates();
            QCOMPARE(films.size(), 3);
            QCOMPARE(*studio.statusLine, QString("变体配音处理结束"));
            // Taken as the last act before the studio closes, so it is the exact content the
            // closing save has to write.
            finished = studio.snapshotDraft();
        }  // closing saves the draft
        // Loads the record anew on each call, which lets the wait below see a save that lands
        // between two tries.
        const auto stored = [&] {
            return testing::await(UgcHistoryStore().load(draftId, QString("studio@example.cn")));
        };
        // Autosaves of the loop also hold the base film, so wait for the closing save itself.
        const auto withoutTime = [](const UgcDraft& draft) {
            Json json = draft.toJson();
            json.erase("updatedAt");
            return json;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stored() && withoutTime(*stored()) == withoutTime(finished), 5000);

        // Opened by id through the same container, so it has the signed-in account but none of the
        // first studio's state.
        UgcStudioState fresh(container, draftId);
        fresh.start();
        QTRY_VERIFY_WITH_TIMEOUT(!fresh.restoring, 5000);
        QCOMPARE(fresh.errorText, std::optional<QString>());
        Json restored = withoutTime(fresh.snapshotDraft());
        Json original = withoutTime(finished);
        // Compared key by key so that a failure names the field and shows both values. The size
        // check after the loop catches the opposite case, a key that only the restored draft has.
        for (auto it = original.begin(); it != original.end(); ++it) {
            QVERIFY2(restored.contains(it.key()) && restored.at(it.key()) == it.value(),
                     (it.key() + ": " + restored.value(it.key(), Json()).dump() + " != " + it.value().dump()).c_str());
        }
        QCOMPARE(restored.size(), original.size());
        QCOMPARE(restored.at("locales").size(), size_t(2));
        QCOMPARE(fresh.selectedLocales, kVariants);
        // Both overrides are static settings that outlast the locals, so they are taken back
        // explicitly.
        AppConfig::overrideApiBaseForTesting(std::nullopt);
        FfmpegBin::overrideProgramDirForTesting(QString());
    }
};

QTEST_MAIN(TestUgcPipelineE2e)
#include "test_ugc_pipeline_e2e.moc"
