#pragma once

#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>

class OverlayDialog;
class QAbstractButton;
struct ScreenContext;

// Makes `action` the confirming step of `dialog` for work that may fail (a save): the dialog
// stays open while `work` runs and closes with its value once it succeeds. A failure keeps
// the dialog as it is, with what was typed, and says why in the notice: `failurePrefix`
// followed by the failure's message. While the work runs, a click outside or Escape does not
// close the dialog and another click on `action` does nothing.
void confirmThrough(OverlayDialog* dialog, QAbstractButton* action, const ScreenContext& context, QString failurePrefix,
                    std::function<QCoro::Task<QVariant>()> work);
