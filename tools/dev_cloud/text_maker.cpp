/*
 * Builds fixed-template texts from job inputs; no recognition runs, and the pixels contribute only
 * size, orientation and average colour. The summary and analysis texts are in Chinese and take
 * their image facts from one shared helper. Script steps first reduce the requested language to a
 * known code, then fill that language's sentence once per input step. Nothing is kept between
 * calls except constant code lists.
 */
#include "text_maker.h"

#include <QColor>
#include <QJsonObject>

namespace devcloud {

// Matches the whole trimmed, lower-cased text, so " ZH-CN " gives "zh", while a regional form
// without an alias, such as "de-DE", falls to "en".
QString TextMaker::languageCode(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("us") || t == QLatin1String("en-us") || t == QLatin1String("english")) {
        return QStringLiteral("en");
    }
    if (t == QLatin1String("cn") || t == QLatin1String("zh-cn") || t == QLatin1String("chinese")) {
        return QStringLiteral("zh");
    }
    if (t == QLatin1String("jp") || t == QLatin1String("japanese")) {
        return QStringLiteral("ja");
    }
    static const QStringList codes = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja"),
                                      QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es")};
    return codes.contains(t) ? t : QStringLiteral("en");
}

int TextMaker::toneFor(const QString& languageCode)
{
    // The position in this list sets the tone: "en" gives 330, "zh" 385 and "es" 605. Reordering
    // or inserting in the middle changes existing tones. Aliases are not resolved here, so "cn" is
    // not found and gets the same 330 as "en".
    static const QStringList codes = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("ja"),
                                      QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es")};
    return 330 + 55 * qMax(0, codes.indexOf(languageCode));
}

QString TextMaker::describe(const QImage& image)
{
    // A null image has no pixel to read below, so it yields a placeholder and the calling text is
    // still completed.
    if (image.isNull()) {
        return QStringLiteral("（图片不可读）");
    }
    // Smooth scaling to a single pixel blends the image into a rough average colour.
    const QImage tiny = image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QColor average = tiny.pixelColor(0, 0);
    const QString orientation = image.width() > image.height()   ? QStringLiteral("横幅")
                                : image.width() < image.height() ? QStringLiteral("竖幅")
                                                                 : QStringLiteral("方形");
    // Lightness runs from 0 to 255, and exactly 128 counts as dark.
    return QStringLiteral("%1×%2 %3，主色调 %4，%5")
        .arg(image.width())
        .arg(image.height())
        .arg(orientation, average.name(),
             average.lightness() > 128 ? QStringLiteral("画面明亮") : QStringLiteral("画面偏暗"));
}

QString TextMaker::summary(const QString& prompt, const QString& imageName, const QImage& image)
{
    // Both strings go into one arg call, so a "%2" inside the image name is not taken for a
    // placeholder.
    QString text = QStringLiteral("【识别结果】\n图片：%1（%2）\n").arg(imageName, describe(image));
    text += QStringLiteral("要求：%1\n").arg(prompt.trimmed().isEmpty() ? QStringLiteral("无") : prompt.trimmed());
    text += QStringLiteral("卖点：\n1. 主体清晰，适合做商品主图。\n2. 色彩统一，便于延展成系列素材。\n"
                           "3. 可搭配短视频展示使用场景。");
    return text;
}

QString TextMaker::analysis(const QImage& product, const QImage& model, const QImage& fusion)
{
    // The fusion image comes first in the text although it is the last parameter, so the arg order
    // must follow the sentence.
    return QStringLiteral("视觉分析：融合图 %1。模特图 %2。产品图 %3。建议：近景突出产品质感，"
                          "中景展示模特使用，结尾给出产品特写。")
        .arg(describe(fusion), describe(model), describe(product));
}

// Returns one entry per input step in the same order; an element that is not an object reads as an
// empty step and still gets its entry.
QJsonArray TextMaker::scriptSteps(const QString& productName, const QString& description, const QString& visualAnalysis,
                                  const QString& language, const QJsonArray& steps, bool speechOnly)
{
    const QString code = languageCode(language);
    const QString product = productName.trimmed().isEmpty() ? QStringLiteral("this product") : productName.trimmed();
    const QString desc = description.trimmed();
    QJsonArray out;
    const int total = static_cast<int>(steps.size());
    for (int i = 0; i < total; ++i) {
        const QJsonObject step = steps.at(i).toObject();
        const QString model = step.value(QLatin1String("model")).toString();
        const int n = i + 1;
        QString speech;
        if (code == QLatin1String("zh")) {
            // The separator travels with the description, so an empty one leaves no stray comma.
            // Numbers are filled first and the free texts together last, which keeps percent signs
            // in them from being replaced.
            speech = QStringLiteral("第 %1/%2 段：%3%4。真的很好用！")
                         .arg(n)
                         .arg(total)
                         .arg(product, desc.isEmpty() ? QString() : QStringLiteral("，") + desc);
        } else if (code == QLatin1String("ja")) {
            speech = QStringLiteral("パート%1/%2：%3%4。ぜひ試してみてください！")
                         .arg(n)
                         .arg(total)
                         .arg(product, desc.isEmpty() ? QString() : QStringLiteral("、") + desc);
        } else if (code == QLatin1String("de")) {
            speech = QStringLiteral("Teil %1 von %2: %3%4. Probier es aus!")
                         .arg(n)
                         .arg(total)
                         .arg(product, desc.isEmpty() ? QString() : QStringLiteral(" – ") + desc);
        } else if (code == QLatin1String("fr")) {
            speech = QStringLiteral("Partie %1 sur %2 : %3%4. Essayez-le !")
                         .arg(n)
                         .arg(total)
                         .arg(product, desc.isEmpty() ? QString() : QStringLiteral(" — ") + desc);
        } else if (code == QLatin1String("es")) {
            speech = QStringLiteral("Parte %1 de %2: %3%4. ¡Pruébalo!")
                         .arg(n)
                         .arg(total)
                         .arg(product, desc.isEmpty() ? QString() : QStringLiteral(": ") + desc);
        } else {
            // Handles "en", and would also catch a code added to languageCode without a branch
            // here. Step 1 of 3 for "Mug" with "keeps heat" gives "Part 1 of 3: Mug — keeps heat.
            // You'll love it!"
            speech = QStringLiteral("Part %1 of %2: %3%4. You'll love it!")
                         .arg(n)
                         .arg(total)
                         .arg(product, desc.isEmpty() ? QString() : QStringLiteral(" — ") + desc);
        }
        QJsonObject entry;
        entry.insert(QLatin1String("speech"), speech);
        if (!speechOnly) {
            // A missing or different model name selects the presenter shot.
            const QString shot = model.compare(QLatin1String("sora"), Qt::CaseInsensitive) == 0
                                     ? QStringLiteral("close-up product shot")
                                     : QStringLiteral("person presenting the product");
            // Only the first 80 characters of the analysis are kept, which can cut it
            // mid-sentence.
            entry.insert(QLatin1String("visual_prompt"),
                         QStringLiteral("Shot %1/%2, %3 of %4, soft daylight, vertical 9:16. %5")
                             .arg(n)
                             .arg(total)
                             .arg(shot, product, visualAnalysis.left(80)));
        }
        out.append(entry);
    }
    return out;
}

}  // namespace devcloud
