/*
 * Specialises the shared image screen for runs that start from reference images. The private
 * overrides are reached through the base class, while this class adds the list of references, the
 * tiles that show it and the kind handed to the picker.
 */
#pragma once

#include "models/template_library.h"
#include "widgets/module_screen/image_gen_screen.h"

#include <QStringList>

class AddTile;
class QLabel;
class QWidget;

// Image-to-image: new images from one to eight reference images and a prompt, on the
// image screen pattern; adds the reference tiles and their uploads.
class Img2ImgScreen : public ImageGenScreen {
    Q_OBJECT

public:
    // The subtitle and the refusal text spell out the 8 themselves, so they must change together
    // with this value.
    static constexpr int kMaxImages = 8;

    explicit Img2ImgScreen(const ScreenContext& context, QWidget* parent = nullptr);
    ~Img2ImgScreen() override;
    Q_DISABLE_COPY(Img2ImgScreen)

    static QString defaultPrompt();
    const QStringList& imagePaths() const { return m_imagePaths; }
    AddTile* addTile() const { return m_addTile; }

private:
    std::optional<QString> validate(const QString& trimmedPrompt) const override;
    QPair<QString, double> firstStep() const override;
    QCoro::Task<std::optional<Json>> submit(QString trimmedPrompt) override;
    TaskHistoryItem buildRecord(const QString& promptText) const override;
    void applyRecord(const TaskHistoryItem& record) override;
    bool savesOnlyOverStored() const override;
    bool hasSomethingToKeep() const override;
    void refreshInputs() override;

    QWidget* buildInputs();
    QCoro::Task<> addImage();
    void removeAt(int index);

    TemplateKind m_sourceKind = TemplateKind::assetImage;
    QStringList m_imagePaths;
    // The paths and, below, the busy flag the tiles were last built from; refreshInputs() compares
    // them with the current values to decide on a rebuild.
    QStringList m_shownPaths;
    bool m_shownBusy = false;
    QWidget* m_tiles = nullptr;
    AddTile* m_addTile = nullptr;
    QLabel* m_count = nullptr;
};
