// The app's own API client against the stand-in running as a separate process.
#include "core/app_config.h"
#include "core/json_util.h"
#include "core/provider_container.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/auth_user_notifier.h"
#include "services/data_root.h"
#include "services/media_cache.h"
#include "support/coro_test.h"
#include "support/dev_cloud_process.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestDevCloudE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Restored here, so a failed check does not leave the next test on this address.
    void cleanup() { AppConfig::overrideApiBaseForTesting(std::nullopt); }

    void registerGenerateAndDownload()
    {
        testing::TempDataRoot home;
        QTemporaryDir state;
        testing::DevCloudProcess cloud(QStringLiteral(DEV_CLOUD_EXE), state.path());
        QVERIFY2(!cloud.baseUrl().isEmpty(), qPrintable(cloud.log()));
        AppConfig::overrideApiBaseForTesting(cloud.baseUrl());
        testing::FakeClock clock;
        ProviderContainer container;

        // Register through the signed-in account notifier.
        auto& account = container.read(authUserProvider);
        testing::await(account.registerAccount("e2e@example.cn", "secret1", "E2E"));
        QVERIFY(account.state().has_value());
        QCOMPARE(account.state()->email, QString("e2e@example.cn"));

        // Submit a text-to-image job and wait for it with the shared wait.
        auto& api = container.read(apiServiceProvider);
        const Json job = testing::await(api.txt2img("16:9", "端到端测试 a lighthouse", "1K"));
        QCOMPARE(json::textForm(job.at("status")), QString("queued"));
        const Json done = testing::await(api.waitJob(json::textForm(job.at("id"))));
        QCOMPARE(json::textForm(done.at("status")), QString("completed"));
        QCOMPARE(clock.delays(), QList<qint64>({4000, 4000}));

        // Download the image into the data root.
        const QString url = ApiService::resolveMediaUrl(json::textForm(done.at("result").at("image_url")));
        QVERIFY2(url.startsWith(cloud.baseUrl() + "/media/"), qPrintable(url));
        MediaCache cache;
        const QString path = testing::await(cache.downloadImage(url, "txt2img"));
        QVERIFY2(QFileInfo(path).absolutePath() == QFileInfo(DataRoot::imagesDir()).absoluteFilePath(),
                 qPrintable(path));
        QVERIFY(path.startsWith(home.dataRoot()));
        QImage image(path);
        QCOMPARE(image.size(), QSize(1024, 576));

        // The finished job was charged once.
        const Json wallet = testing::await(api.wallet());
        QCOMPARE(wallet.at("credits").get<double>(), 998.0);

        // The downloaded file goes back up through the client's multipart upload.
        const QString remote = testing::await(api.ensureRemoteImage(path));
        QVERIFY2(remote.startsWith(cloud.baseUrl() + "/media/uploads/"), qPrintable(remote));
        QCOMPARE(QFileInfo(state.filePath("media" + remote.mid(cloud.baseUrl().size() + 6))).size(),
                 QFileInfo(path).size());
    }
};

QTEST_MAIN(TestDevCloudE2e)
#include "test_dev_cloud_e2e.moc"
