#include "view_controller.h"

#include "engine_host.h"
#include "engine_project.h"
#include "engine_view.h"

std::unique_ptr<ViewController> ViewController::create(int width, int height, const EngineProject& project)
{
    std::unique_ptr<ViewController> controller(new ViewController);
    controller->m_view = std::make_unique<EngineView>(width, height);
    controller->m_engine = std::make_unique<EngineHost>(project, controller->m_view.get());
    if (!controller->m_engine->start()) {
        return nullptr;
    }
    return controller;
}

ViewController::~ViewController()
{
    // The app's widgets go first: they may still hold players of the plugins' services. The
    // saves they start as they go complete while the engine still serves them.
    if (m_view) {
        m_view->closeRoot();
    }
    m_view.reset();
    m_engine.reset();
}
