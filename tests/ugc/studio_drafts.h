#pragma once

// Studio drafts as the studio page tests store them.

#include "modules/module_test_host.h"
#include "models/ugc_draft.h"
#include "services/ugc_history_store.h"
#include "ugc_studio_cloud.h"

#include <QColor>
#include <QFile>

namespace ugctest {

// A draft of `steps` steps with scripts and local first frames (and, with `videos`, a step
// video on each), its materials and fusion image in place; not stored yet.
inline UgcDraft studioDraft(modtest::ModuleTestHost& host, const StudioCloud& cloud, int steps, bool videos)
{
    UgcDraft draft;
    draft.id = UgcHistoryStore().newId();
    draft.createdAt = 1;
    draft.updatedAt = 2;
    draft.productName = QStringLiteral("保温杯");
    draft.modelLocalPath = host.makePng("model.png", Qt::darkRed);
    draft.productLocalPath = host.makePng("product.png", Qt::darkBlue);
    draft.fusionLocalPath = host.makePng("fusion.png", Qt::darkGreen);
    draft.fusionImageUrl = cloud.url("/media/gen/fusion.png");
    draft.visualAnalysis = QStringLiteral("人物与产品光线一致");
    draft.statusLine = QStringLiteral("首帧已生成。可对单段重新生成首帧，或点「生成本步视频」。");
    for (int i = 0; i < steps; ++i) {
        UgcDraftStep step;
        step.model = i % 2 ? QStringLiteral("sora") : QStringLiteral("veo");
        step.speech = QStringLiteral("口播 %1").arg(i + 1);
        step.visualPrompt = QStringLiteral("画面 %1").arg(i + 1);
        step.firstFrameLocalPath =
            host.makePng(QStringLiteral("frame-%1.png").arg(i + 1), QColor::fromHsv(i * 17 % 360, 160, 200));
        step.firstFrameUrl = cloud.url(QStringLiteral("/media/gen/frame-%1.png").arg(i + 1));
        step.status = QStringLiteral("first_frame_ready");
        if (videos) {
            step.videoUrl = cloud.url(QStringLiteral("/media/gen/step-%1.mp4").arg(i + 1));
            step.localVideoPath = host.file(QStringLiteral("step-%1.mp4").arg(i + 1));
            QFile::copy(cloud.clip(), *step.localVideoPath);
            step.status = QStringLiteral("video_ready");
        }
        draft.steps.append(step);
    }
    return draft;
}

}  // namespace ugctest
