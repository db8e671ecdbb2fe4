#pragma once

#include "widgets/thumbnail_view.h"

#include <QString>

#include <optional>

// A picture that prefers the local file: the file's image when the path names an existing
// file, else the network image of the address (fetched for this run), else the empty panel.
// The path, or else the address, is its identity: a new one loads a new picture.
class PreferLocalImage : public ThumbnailView {
    Q_OBJECT

public:
    explicit PreferLocalImage(QSize size, QWidget* parent = nullptr);
    Q_DISABLE_COPY(PreferLocalImage)

    void setSource(const std::optional<QString>& localPath, const std::optional<QString>& networkUrl);
    // What it shows: the local path, or the address when it shows the network image.
    QString source() const { return m_source; }
    bool showsNetworkImage() const { return m_network; }

private:
    QCoro::Task<> fetch(QString url);

    QString m_source;
    bool m_network = false;
};
