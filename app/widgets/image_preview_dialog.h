#pragma once

#include <QString>

#include <QCoroTask>

struct ScreenContext;

// The image dialog: at most 70 % of the window wide and 85 % high, a title row with the
// title and a close button, and the image, which the wheel zooms and a drag pans. Shown
// only when the file exists; completes when it closes.
QCoro::Task<> showImagePreview(const ScreenContext& context, QString title, QString path);
