/*
 * Builds task history records from an index and writes each to its own .json file, to fill a
 * history folder. Ids, times and texts derive from the index, so the same arguments give the same
 * input again. writeSampleHistory() mixes small image records with large draft records and reports
 * the bytes written.
 */
#include "support/sample_records.h"

#include "core/json_util.h"
#include "models/ugc_draft.h"

#include <QDir>
#include <QFile>

namespace testing {

TaskHistoryItem sampleTxt2ImgRecord(int i)
{
    Json payload = Json::object();
    payload["prompt"] =
        json::toStd(QStringLiteral("一只橘猫趴在洒满阳光的窗台上，背景是城市街景，柔和的晨光，电影感构图 #%1").arg(i));
    payload["negative"] = "low quality, blurry";
    payload["ratio"] = "3:4";
    payload["count"] = 4;
    payload["model"] = "standard";
    Json results = Json::array();
    for (int r = 0; r < 4; ++r) {
        results.push_back(
            {{"imageUrl", json::toStd(QStringLiteral("https://cdn.example.com/results/%1/%2.png").arg(i).arg(r))},
             {"localPath",
              json::toStd(
                  QStringLiteral("C:\\Users\\someone\\Documents\\Corvanta\\images\\txt2img-%1-%2.png").arg(i).arg(r))},
             {"width", 1536},
             {"height", 2048},
             {"jobId", json::toStd(QStringLiteral("job-%1-%2-7f3a9c2e").arg(i).arg(r))}});
    }
    payload["results"] = std::move(results);
    payload["imagePaths"] =
        Json::array({"C:\\Users\\someone\\Pictures\\ref-1.jpg", "C:\\Users\\someone\\Pictures\\ref-2.jpg"});
    payload["seed"] = 1234567 + i;
    payload["hd"] = true;
    payload["style"] = json::toStd(
        QStringLiteral(
            "写实摄影风格，自然光，浅景深，35mm 镜头，细腻的毛发质感，温暖的色调，干净的背景，高细节，无文字水印")
            .repeated(2));
    // For i = 255 the id is txt2img-1700000000255-0000ff: the index shifts the number and
    // reappears as six zero-padded hex digits. Only every fiftieth record, starting with 0, gets a
    // nonzero value just before the payload.
    return TaskHistoryItem(
        QStringLiteral("txt2img-%1-%2").arg(1700000000000LL + i).arg(i % 0xFFFFFF, 6, 16, QLatin1Char('0')),
        TaskModule::txt2img, 1700000000000LL + i, 1700000000000LL + i * 7, QStringLiteral("窗台上的猫 %1").arg(i),
        QStringLiteral("已完成"), QStringLiteral("已生成 4 张"), i % 50 == 0 ? 1700000001000LL + i : 0, payload);
}

TaskHistoryItem sampleLargeUgcRecord(int i, int bytes)
{
    UgcDraft draft;
    draft.id = QStringLiteral("ugc-%1-%2").arg(1700000000000LL + i).arg(i % 0xFFFFFF, 6, 16, QLatin1Char('0'));
    draft.createdAt = 1700000000000LL + i;
    draft.updatedAt = 1700000000000LL + i * 7;
    draft.title = QStringLiteral("夏季新品口播 %1").arg(i);
    draft.productName = QStringLiteral("防晒喷雾");
    draft.productDesc = QStringLiteral("轻薄不黏腻，SPF50+");
    const int perStep = 4096;
    const QString speech = QStringLiteral("这款防晒喷雾轻薄透气，一喷成膜，适合户外运动。").repeated(perStep / 24);
    // Counts UTF-8 bytes of speech, so the target is a minimum: 170 repeats of 23 three-byte
    // characters make 11730 bytes, and 1 << 20 takes 90 steps.
    for (int made = 0; made < bytes; made += speech.toUtf8().size()) {
        UgcDraftStep step;
        step.speech = speech;
        draft.steps.append(step);
    }
    return TaskHistoryItem::fromUgc(draft);
}

qint64 writeSampleHistory(const QString& dir, int count, int largeEvery)
{
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        // The last of each group is large: with largeEvery = 10 these are 9, 19 and so on; zero or
        // less makes none.
        const bool large = largeEvery > 0 && i % largeEvery == largeEvery - 1;
        const TaskHistoryItem record = large ? sampleLargeUgcRecord(i, 1 << 20) : sampleTxt2ImgRecord(i);
        const QByteArray text = record.encode();
        QFile file(QDir(dir).filePath(record.id() + QStringLiteral(".json")));
        // Stops at the first failure, and files written before it stay. The folder must already
        // exist, as opening a file does not create it.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            return -1;
        }
        total += text.size();
    }
    return total;
}

}  // namespace testing
