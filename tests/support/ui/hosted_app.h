#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

class CorvantaApp;
class EngineView;
class ProviderContainer;
struct ScreenContext;

namespace testing {

// The app as the shipped program shows it: `CorvantaApp` as the root widget of the engine's
// view, in a shown window of the given size. Screen tests build their pages through it, so
// dialogs, notices and services are found exactly as in production.
class HostedApp {
public:
    explicit HostedApp(ProviderContainer& container, QSize size = QSize(1280, 720));
    ~HostedApp();
    Q_DISABLE_COPY(HostedApp)

    CorvantaApp& app() const { return *m_app; }
    EngineView& view() const { return *m_view; }
    // The context pages of this app are made with (host, navigation, services).
    const ScreenContext& context() const;

    // Waits until the window is on screen; false on time-out.
    bool waitExposed();
    // What the window shows now.
    QImage grab() const;
    // Saves grab() as `<dir>/<name>.png`; false when it could not be written.
    bool save(const QString& dir, const QString& name) const;

private:
    std::unique_ptr<EngineView> m_view;
    CorvantaApp* m_app = nullptr;
};

}  // namespace testing
