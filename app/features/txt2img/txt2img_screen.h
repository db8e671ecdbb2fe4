/*
 * Declares the text-to-image variant of ImageGenScreen, which plugs its own prompt check, request
 * and record handling into the base through private overrides.
 */
#pragma once

#include "widgets/module_screen/image_gen_screen.h"

// Text-to-image: still images from a prompt alone, on the image screen pattern.
class Txt2ImgScreen : public ImageGenScreen {
    Q_OBJECT

public:
    explicit Txt2ImgScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~Txt2ImgScreen() override;
    Q_DISABLE_COPY(Txt2ImgScreen)

    static QString defaultPrompt();

private:
    // Tests only for emptiness, so the caller must trim first: a prompt of spaces would pass.
    std::optional<QString> validate(const QString& trimmedPrompt) const override;
    QPair<QString, double> firstStep() const override;
    QCoro::Task<std::optional<Json>> submit(QString trimmedPrompt) override;
    TaskHistoryItem buildRecord(const QString& promptText) const override;
    void applyRecord(const TaskHistoryItem& record) override;
    bool hasSomethingToKeep() const override;
};
