#pragma once

// What the app library asks of the engine, in C++ with Qt types. The host never sees this;
// it only uses the C header.

#include "corvanta_engine.h"

#include <functional>

class QWidget;

// The app's entry point hands over its root view; the engine hosts it in the view and takes
// ownership of it. A later call replaces (and deletes) the previous root.
CV_ENGINE_EXPORT void cvEngineSetRootWidget(QWidget* root);

// The widget the root view is hosted in; null without a running engine. A root built with it
// as its parent is handed over where it already is: moving a built widget tree into another
// parent polishes every widget of it once more.
CV_ENGINE_EXPORT QWidget* cvEngineRootParent();

// What the engine runs on the UI thread once it has torn down the root view as the main
// window closes, before the program goes on to end: the app waits there for the work the
// closing pages started (their last saves). It returns when that work is done, or after a
// bounded wait. A later call replaces the earlier one.
CV_ENGINE_EXPORT void cvEngineSetCloseWait(std::function<void()> wait);

// What the engine runs on the UI thread as the main window closes, after the root view is torn
// down and before the close wait: the app ends the work that would run on without its pages
// (its child processes) and removes what that work leaves. A later call replaces the earlier one.
CV_ENGINE_EXPORT void cvEngineSetCloseStop(std::function<void()> stop);
