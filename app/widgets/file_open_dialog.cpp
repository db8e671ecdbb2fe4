/*
 * Asks for one existing file through Qt's file dialog and gives its path to the awaiting caller.
 * The static functions supply the title and extensions for each sort of media, and pickFile()
 * turns them into a name filter.
 */
#include "widgets/file_open_dialog.h"

#include <QFileDialog>
#include <QPointer>

#include <QCoroSignal>

FileOpenDialog::~FileOpenDialog() = default;

QCoro::Task<std::optional<QString>> FileOpenDialog::pickFile(QWidget* parent, FileOpenRequest request)
{
    QStringList patterns;
    for (const QString& ext : request.extensions) {
        // Qt expects patterns, so "png" becomes "*.png".
        patterns << QStringLiteral("*.") + ext;
    }
    // Owned here, not by the window: the window may close while the dialog is open.
    auto dialog = std::make_unique<QFileDialog>(parent ? parent->window() : nullptr, request.title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt reads the patterns from the parentheses, separated by spaces, as in "图片 (*.bmp *.gif)".
    dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, patterns.join(u' ')));
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<QFileDialog> guard(dialog.get());
    // open() returns at once and the coroutine waits for `finished`, so the event loop keeps
    // running while the user chooses.
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    // Cancelling and accepting without a file both end as no path.
    if (!guard || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    co_return dialog->selectedFiles().constFirst();
}

FileOpenRequest FileOpenDialog::imageRequest()
{
    return {QStringLiteral("选择图片"),
            QStringLiteral("图片"),
            {QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
             QStringLiteral("png"), QStringLiteral("webp")}};
}

FileOpenRequest FileOpenDialog::videoRequest()
{
    return {QStringLiteral("选择视频"),
            QStringLiteral("视频"),
            {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"), QStringLiteral("mkv"),
             QStringLiteral("avi"), QStringLiteral("m4v")}};
}

FileOpenRequest FileOpenDialog::audioRequest()
{
    return {QStringLiteral("选择音频"),
            QStringLiteral("音频"),
            {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac"),
             QStringLiteral("flac"), QStringLiteral("ogg")}};
}

// A kind without a case of its own gets the image filter, so a new kind that holds sound or video
// needs a case here.
FileOpenRequest FileOpenDialog::requestFor(TemplateKind kind)
{
    switch (kind) {
    case TemplateKind::voice: return audioRequest();
    case TemplateKind::assetVideo: return videoRequest();
    default: return imageRequest();
    }
}

// pickFile() is virtual, so an override of this provider can hand out a subclass.
const Provider<FileOpenDialog> fileOpenDialogProvider{
    "fileOpenDialogProvider", [](ProviderContainer&) { return std::make_shared<FileOpenDialog>(); }};
