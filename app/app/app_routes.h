#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "models/task_history.h"
#include "widgets/screen_context.h"

class QWidget;

// The route table: which page each location shows, where (outside the shell or inside
// it), and the key that decides whether a new location keeps the page or builds it anew.
// The module routes come from the module table (TaskModuleX), each with its screen from
// moduleScreen() in app_routes.cpp.
class AppRoutes {
public:
    enum class Place { Outside, Shell };
    // Builds a page as a child of the widget that shows it (moving a built page there
    // would restyle each of its widgets once more); the context carries the draft of
    // module pages (none when absent).
    using Builder = std::function<QWidget*(const ScreenContext& context, QWidget* parent)>;

    struct Route {
        QString path;  // "/txt2img"
        Place place;
        bool modulePage;  // built from the "draft" parameter, keyed by it
        Builder build;
    };

    static const QList<Route>& all();
    // The route whose path is `path`, or null (the page for a location without a route).
    static const Route* match(const QString& path);
    // "txt2img-<draft>" or "txt2img-default" for module pages; the path for the others.
    static QString pageKey(const Route& route, const std::optional<QString>& draftId);

private:
    // The screen of a module.
    static Builder moduleScreen(TaskModule module);
};
