#include "widgets/file_open_dialog.h"

FileOpenDialog::~FileOpenDialog() = default;

QCoro::Task<std::optional<QString>> FileOpenDialog::pickFile(QWidget*, FileOpenRequest)
{
    co_return std::nullopt;
}

FileOpenRequest FileOpenDialog::imageRequest()
{
    return {QStringLiteral("选择图片"), QStringLiteral("图片"),
            {QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
             QStringLiteral("png"), QStringLiteral("webp")}};
}

FileOpenRequest FileOpenDialog::videoRequest()
{
    return {QStringLiteral("选择视频"), QStringLiteral("视频"),
            {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("webm"), QStringLiteral("mkv"),
             QStringLiteral("avi"), QStringLiteral("m4v")}};
}

FileOpenRequest FileOpenDialog::audioRequest()
{
    return {QStringLiteral("选择音频"), QStringLiteral("音频"),
            {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("aac"),
             QStringLiteral("flac"), QStringLiteral("ogg")}};
}

const Provider<FileOpenDialog> fileOpenDialogProvider{
    "fileOpenDialogProvider", [](ProviderContainer&) { return std::make_shared<FileOpenDialog>(); }};
