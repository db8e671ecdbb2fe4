// The history and library screens inside the app against dev_cloud run as its own
// process: an account registered there, a real text-to-image result saved as the module
// does, listed with its picture, duplicated, reopened from its draft id; a new UGC task;
// a library image added from a local file. The UI thread never stalls over 50 ms.

#include "app/app_router.h"
#include "app/corvanta_app.h"
#include "core/app_config.h"
#include "core/local_prefs.h"
#include "core/provider_container.h"
#include "features/history/history_card.h"
#include "features/history/history_screen.h"
#include "features/history/history_thumb.h"
#include "features/library/library_card.h"
#include "features/library/library_screen.h"
#include "next_file_answer.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "services/media_cache.h"
#include "services/task_history_store.h"
#include "services/template_library_store.h"
#include "support/coro_test.h"
#include "support/dev_cloud_process.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"
#include "support/test_files.h"
#include "support/ui/hosted_app.h"
#include "../ui/ui_helpers.h"
#include "widgets/icon_button.h"
#include "widgets/overlay_dialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kEmail = QStringLiteral("e2e-screens@example.cn");
}

class TestScreensE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void historyAndLibraryAgainstDevCloud()
    {
        testing::TempDataRoot home;
        QTemporaryDir state;
        testing::DevCloudProcess cloud(QStringLiteral(DEV_CLOUD_EXE), state.path());
        QVERIFY2(!cloud.baseUrl().isEmpty(), qPrintable(cloud.log()));
        AppConfig::overrideApiBaseForTesting(cloud.baseUrl());
        testing::await(AppConfig::load());
        testing::await(LocalPrefs::clearAuth());
        // The job's 4 s polls pass at once.
        testing::FakeClock clock;
        auto files = std::make_shared<testing::NextFileAnswer>();
        {
            ProviderContainer container;
            container.overrideWithValue<FileOpenDialog>(fileOpenDialogProvider, files);
            testing::await(container.read(authUserProvider).registerAccount(kEmail, "secret1", "E2E"), 20000);

            // What the text-to-image screen keeps of a finished job.
            auto& api = container.read(apiServiceProvider);
            const Json job = testing::await(api.txt2img("3:4", "端到端 历史记录 灯塔", "1K"), 20000);
            const Json done = testing::await(api.waitJob(json::textForm(job.at("id"))), 30000);
            QCOMPARE(json::textForm(done.at("status")), QStringLiteral("completed"));
            MediaCache cache;
            const QString image =
                testing::await(cache.downloadImage(
                                   ApiService::resolveMediaUrl(json::textForm(done["result"]["image_url"])), "txt2img"),
                               20000);
            TaskHistoryStore store;
            const QString id = TaskHistoryStore::newId(TaskModule::txt2img);
            testing::await(
                store.save(TaskHistoryItem(id, TaskModule::txt2img, 0, 0, QStringLiteral("海边灯塔"),
                                           QStringLiteral("已完成"), std::nullopt, 0,
                                           Json{{"prompt", "端到端 历史记录 灯塔"},
                                                {"results", Json::array({Json{{"localPath", json::toStd(image)}}})}}),
                           kEmail));

            testing::HostedApp hosted(container);
            QVERIFY(hosted.waitExposed());
            CorvantaApp& app = hosted.app();
            QTRY_VERIFY(app.shell());
            // Held to the UI thread's own work, as the other end-to-end suites are. Each input
            // comes in a turn of its own, as a user's does: back to back, a click and the
            // navigation after it would be counted as one turn.
            testing::EventLoopChecker checker(50);

            // History: the record with its picture, found by its prompt.
            QVERIFY(checker.waitForTick());
            app.router().go(QStringLiteral("/history"));
            HistoryScreen* history = nullptr;
            QTRY_VERIFY((history = qobject_cast<HistoryScreen*>(app.currentPage())) && !history->isLoading());
            QCOMPARE(history->shownCards().size(), 1);
            HistoryCard* card = history->shownCards().first();
            QCOMPARE(card->titleText(), QStringLiteral("海边灯塔"));
            QCOMPARE(card->subLineText(), QStringLiteral("文生图 · 已生成 1 张"));
            QTRY_VERIFY(card->thumb()->hasPicture());
            history->searchField()->setFocus();
            for (const QChar c : QStringLiteral("灯塔")) {
                QVERIFY(checker.waitForTick());
                uitest::typeText(history->searchField(), QString(c));
            }
            QTRY_COMPARE(history->passing().size(), 1);

            // Duplicate: a new record with its own copy of the picture.
            QVERIFY(checker.waitForTick());
            uitest::click(card->duplicateButton());
            // The records are in before their page is filtered and shown.
            QTRY_VERIFY(history->records().size() == 2 && !history->isLoading());
            QTRY_VERIFY(!app.findChild<OverlayDialog*>());
            // The copy is the record that is not the original, wherever the order puts it.
            const QList<HistoryEntry> listed = history->records();
            const HistoryEntry copy = listed.at(0).id() == id ? listed.at(1) : listed.at(0);
            QCOMPARE(copy.title, QStringLiteral("海边灯塔 副本"));
            const QString copied = json::textOr(copy.record->payload()["results"][0], "localPath");
            QVERIFY(copied != image && QFileInfo::exists(copied));
            const QString userDir = TaskHistoryStore::historyDir(kEmail);
            QVERIFY(userDir.endsWith(QStringLiteral("/history/e2e-screens@example.cn")));
            QVERIFY(QFileInfo::exists(userDir + QLatin1Char('/') + copy.id() + QStringLiteral(".json")));

            // Reopening goes to the module with the draft id, which loads from disk.
            HistoryCard* first = history->shownCards().first();
            const QString shownId = first->titleText() == copy.title ? copy.id() : id;
            QVERIFY(checker.waitForTick());
            uitest::click(first->openButton());
            QTRY_COMPARE(app.router().location(), QStringLiteral("/txt2img?draft=") + shownId);
            QVERIFY(testing::await(store.load(*app.router().draft(), kEmail)));

            // A new UGC task, stored and opened in the studio.
            QVERIFY(checker.waitForTick());
            app.router().go(QStringLiteral("/history"));
            QTRY_VERIFY((history = qobject_cast<HistoryScreen*>(app.currentPage())) && !history->isLoading());
            QVERIFY(checker.waitForTick());
            uitest::click(uitest::button(&app, QStringLiteral("新建UGC")));
            QTRY_VERIFY(app.router().location().startsWith(QStringLiteral("/ugc?draft=ugc-")));
            const auto draft = testing::await(store.loadUgc(*app.router().draft(), kEmail));
            QVERIFY(draft && draft->title == QStringLiteral("新任务"));

            // Library: a scene added from a local file.
            const QString picture = testing::writeImage(home.path(QStringLiteral("pictures/beach.png")));
            files->next = picture;
            QVERIFY(checker.waitForTick());
            app.router().go(QStringLiteral("/library"));
            LibraryScreen* library = nullptr;
            QTRY_VERIFY((library = qobject_cast<LibraryScreen*>(app.currentPage())) && !library->isLoading());
            QVERIFY(checker.waitForTick());
            library->tabBar()->setCurrentIndex(1);
            QTRY_VERIFY(library->kind() == TemplateKind::scene && !library->isLoading());
            QVERIFY(checker.waitForTick());
            uitest::click(library->addButton());
            OverlayDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = app.findChild<OverlayDialog*>()));
            QVERIFY(checker.waitForTick());
            uitest::click(uitest::button(dialog, QStringLiteral("添加")));
            QTRY_COMPARE(library->cards().size(), 1);
            QCOMPARE(library->cards().first()->item().name, QStringLiteral("beach"));
            QVERIFY(testing::readFile(TemplateLibraryStore::instance().rootDir() + QStringLiteral("/index.json"))
                        .contains("\"kind\": \"scene\""));

            qInfo("longest UI-thread stall: %lld ms of work, %lld ms wall clock", checker.longestBusyMs(),
                  checker.longestStallMs());
            QVERIFY2(!checker.busyStalled(),
                     qPrintable(QStringLiteral("UI thread busy %1 ms").arg(checker.longestBusyMs())));
        }
        testing::await(LocalPrefs::clearAuth());
        AppConfig::overrideApiBaseForTesting(std::nullopt);
    }
};

QTEST_MAIN(TestScreensE2e)
#include "test_screens_e2e.moc"
