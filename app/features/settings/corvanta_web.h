#pragma once

#include <QUrl>

#include <QCoroTask>

// Opens an address in the system's default handler when the system can open it;
// otherwise does nothing. True when it was opened.
bool launchUrlIfPossible(const QUrl& url);

// Opens the product's web site in the system browser (when the system can).
QCoro::Task<> openCorvantaWeb();
