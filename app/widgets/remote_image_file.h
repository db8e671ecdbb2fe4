#pragma once

#include <QString>

#include <QCoroTask>

// A network image kept for this run only, in a private temporary folder: pictures known
// only by their address (a fusion image or a first frame whose local file is gone) are
// shown and previewed from there without entering the media folders. Loads of one address
// are shared; a failed load is tried again next time.
class RemoteImageFile {
public:
    // The local copy of `url`, downloaded on first use; empty when it cannot be fetched.
    static QCoro::Task<QString> fetch(QString url);
    // The copy when it was fetched before, else empty.
    static QString cached(const QString& url);
};
