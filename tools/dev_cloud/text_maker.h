#pragma once

#include <QImage>
#include <QJsonArray>
#include <QString>

namespace devcloud {

// The texts of the text-giving jobs, made from their inputs: a recognition summary, a
// visual analysis and the storyboard steps of a script in a chosen language.
class TextMaker {
public:
    // One of en, zh, ja, de, fr, es for a language text (aliases such as "cn"); "en" else.
    static QString languageCode(const QString& text);
    // A tone per language, so dubbed clips of different languages sound apart.
    static int toneFor(const QString& languageCode);

    static QString summary(const QString& prompt, const QString& imageName, const QImage& image);
    static QString analysis(const QImage& product, const QImage& model, const QImage& fusion);
    // One object per input step with "speech" (in the language) and, unless speech only,
    // "visual_prompt".
    static QJsonArray scriptSteps(const QString& productName, const QString& description, const QString& visualAnalysis,
                                  const QString& language, const QJsonArray& steps, bool speechOnly);

private:
    static QString describe(const QImage& image);
};

}  // namespace devcloud
