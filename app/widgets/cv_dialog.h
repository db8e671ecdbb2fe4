#pragma once

#include <QString>
#include <QVariant>

#include <QCoroTask>

class QWidget;
struct ScreenContext;

// The framed modal dialog of Settings, About and billing: a header with an icon tile, the
// title and a close button over a scrolling body. Completes with the value the dialog was
// closed with; none (an invalid QVariant) from the close button or a click outside.
// The body closes it with a value through `OverlayDialog::of(body)->closeWith(value)`.
// The dialog covers the app's root view of `context` and closes with it when the root view
// changes between the login page and the workbench.
QCoro::Task<QVariant> showCvDialog(const ScreenContext& context, const QString& title, char32_t icon, QWidget* child,
                                   int maxWidth = 520);
