#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The route table: which page each location shows, where (outside the shell or inside
// it), and the key that decides whether a new location keeps the page or builds it anew.
// To put a real screen in place of a placeholder, change its builder in app_routes.cpp.
class AppRoutes {
public:
    enum class Place { Outside, Shell };

    struct Route {
        QString path;          // "/txt2img"
        Place place;
        bool modulePage;       // built from the "draft" parameter, keyed by it
        // Builds the page; module pages receive their draft (none when absent).
        std::function<QWidget*(const std::optional<QString>& draftId)> build;
    };

    static const QList<Route>& all();
    // The route whose path is `path`, or null (the page for a location without a route).
    static const Route* match(const QString& path);
    // "txt2img-<draft>" or "txt2img-default" for module pages; the path for the others.
    static QString pageKey(const Route& route, const std::optional<QString>& draftId);
};
