// The studio's whole pipeline of six steps against dev_cloud (one poll per job): the time
// of the jobs alone (the same jobs submitted and awaited straight through the API client),
// the studio's time for the same pipeline, and the longest stall of the UI thread.
#include "core/app_config.h"
#include "core/provider_container.h"
#include "services/api_service.h"
#include "services/auth_user_notifier.h"
#include "support/brisk_clock.h"
#include "support/coro_test.h"
#include "support/dev_cloud_process.h"
#include "support/temp_data_root.h"
#include "support/test_clips.h"
#include "support/ugc_pipeline_run.h"
#include "utils/ffmpeg_bin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kSteps = 6;

// Submits a job and waits for it; gives the finished record.
QCoro::Task<Json> finished(ApiService& api, QCoro::Task<Json> submit)
{
    const Json job = co_await std::move(submit);
    co_return co_await api.waitJob(json::textForm(job.at("id")));
}

QString mediaOf(const Json& job, const char* key)
{
    return ApiService::resolveMediaUrl(json::textForm(job.at("result").at(key)));
}

// Each job of the pipeline once, straight through the API client: fusion, analysis,
// scripts, then a first frame, a step video and a dub per step.
QCoro::Task<> jobsAlone(ApiService& api, QString image, QString voice)
{
    const QString uploaded = co_await api.ensureRemoteImage(image);
    const Json fusion = co_await finished(api, api.ugcFusion("自然融合", uploaded, uploaded));
    const QString fusionUrl = mediaOf(fusion, "image_url");
    co_await finished(api, api.ugcAnalyze(fusionUrl, uploaded, uploaded));
    Json models = Json::array();
    for (int i = 0; i < kSteps; ++i) {
        models.push_back({{"model", "veo"}});
    }
    co_await finished(api, api.ugcScripts("d", "n", "en", models, "a"));
    const QString voiceUrl = co_await api.ensureRemoteAudio(voice);
    for (int i = 0; i < kSteps; ++i) {
        const Json frame = co_await finished(api, api.ugcFirstFrame(fusionUrl, "veo", "s", "v"));
        const Json step = co_await finished(api, api.ugcStep(mediaOf(frame, "image_url"), "veo", "s", i, kSteps, "v"));
        co_await finished(api, api.ugcDub("en", "s", "silence", mediaOf(step, "video_url"), "en", voiceUrl));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testing::TempDataRoot home;
    QTemporaryDir state;
    QTemporaryDir materials;
    testing::DevCloudProcess cloud(QStringLiteral(DEV_CLOUD_PROGRAM), state.path(), 1);
    if (cloud.baseUrl().isEmpty()) {
        std::fprintf(stderr, "dev_cloud did not start: %s\n", qPrintable(cloud.log()));
        return 1;
    }
    AppConfig::overrideApiBaseForTesting(cloud.baseUrl());
    FfmpegBin::overrideProgramDirForTesting(QStringLiteral(CORVANTA_RUNTIME_DIR));
    testing::BriskClock clock(20);
    ProviderContainer container;
    testing::await(container.read(authUserProvider).registerAccount("bench@example.cn", "secret1", "B"));

    const QString image = materials.filePath("material.png");
    QImage(360, 640, QImage::Format_RGB32).save(image);
    const QString voice = materials.filePath("voice.m4a");
    testing::makeClip(voice, 64, 64, 0.5, true);

    QElapsedTimer timer;
    timer.start();
    testing::await(jobsAlone(container.read(apiServiceProvider), image, voice), 600000);
    const qint64 jobsMs = timer.elapsed();

    UgcStudioState studio(container, std::nullopt);
    testing::EventLoopChecker checker(50);
    timer.restart();
    try {
        testing::await(testing::runWholePipeline(studio, image, image, voice, kSteps), 600000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pipeline failed: %s\n", e.what());
        return 1;
    }
    const qint64 studioMs = timer.elapsed();
    std::printf("six-step pipeline: jobs alone %lld ms, studio with merge %lld ms (own share %lld ms)\n", jobsMs,
                studioMs, studioMs - jobsMs);
    std::printf("longest UI-thread stall: %lld ms of work, %lld ms wall clock\n", checker.longestBusyMs(),
                checker.longestStallMs());
    return 0;
}
