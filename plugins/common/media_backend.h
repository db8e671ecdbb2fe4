#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <optional>

// The Qt Multimedia half of a media plugin, a library beside the plugin that is loaded on
// first use: loading Qt Multimedia with its audio stack costs more than the first frame
// of the app may wait for.
class MediaBackend {
public:
    // `libraryName` is the file name of the library beside the plugin; `factory` the name of
    // the function it exports.
    MediaBackend(QString libraryName, QByteArray factory);
    MediaBackend(const MediaBackend&) = delete;
    MediaBackend& operator=(const MediaBackend&) = delete;

    // The exported function, once the library has been loaded in the thread pool (the first
    // call starts that); null when it cannot be loaded.
    QCoro::Task<QFunctionPointer> factory();
    // The exported function when the library is loaded already, else null.
    QFunctionPointer loadedFactory() const;
    // Why the library could not be loaded; empty while nothing failed.
    QString errorString() const;

private:
    struct Loaded {
        QFunctionPointer factory = nullptr;
        QString error;
    };
    static Loaded load(const QString& path, const QByteArray& factory);

    QString m_libraryName;
    QByteArray m_factory;
    std::optional<QFuture<Loaded>> m_loading;
};
