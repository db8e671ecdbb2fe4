#pragma once

#include "core/provider_container.h"
#include "models/template_library.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QWidget;

// What the file-open dialog is asked for: one existing file of the listed extensions.
struct FileOpenRequest {
    QString title;
    // Shown for the filter ("图片", "视频", "音频").
    QString filterName;
    // Lower-case extensions without the point ("png").
    QStringList extensions;
};

// The system's file-open dialog for one file. The app reads it from the container
// (`fileOpenDialogProvider`); tests override the provider with a stand-in that answers
// the next file name, so no native dialog opens.
class FileOpenDialog {
public:
    FileOpenDialog() = default;
    virtual ~FileOpenDialog();
    Q_DISABLE_COPY(FileOpenDialog)

    // The chosen file's path, or none when the user cancelled. `parent` is the window
    // the dialog belongs to.
    virtual QCoro::Task<std::optional<QString>> pickFile(QWidget* parent, FileOpenRequest request);

    // The filters the library uses by kind.
    static FileOpenRequest imageRequest();
    static FileOpenRequest videoRequest();
    static FileOpenRequest audioRequest();
    // The filter of a library kind: audio for voices, video for material videos, images
    // for the others.
    static FileOpenRequest requestFor(TemplateKind kind);
};

// The native dialog (non-blocking, awaited until it finishes).
extern const Provider<FileOpenDialog> fileOpenDialogProvider;
