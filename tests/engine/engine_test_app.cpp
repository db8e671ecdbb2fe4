// A stand-in for the app library: records how the engine called it and hands over a
// small root widget, so the engine's hosting can be tested without the real app.
#include "engine/engine_app_api.h"
#include "engine/services/audio_player_service.h"
#include "engine/services/url_launcher_service.h"
#include "engine/services/video_player_service.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <string>

#define TEST_APP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string s_calls;  // "main:" or "alt:" + the arguments joined by '|', one call per line
std::string s_servicesAtEntry;

void record(const char* entry, int argc, const char* const* argv)
{
    s_calls += entry;
    s_calls += ':';
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            s_calls += '|';
        }
        s_calls += argv[i];
    }
    s_calls += '\n';
}

std::string serviceList()
{
    std::string list;
    list += AudioPlayerService::instance() ? "audio " : "";
    list += UrlLauncherService::instance() ? "url " : "";
    list += VideoPlayerService::instance() ? "video" : "";
    return list;
}

}  // namespace

TEST_APP_EXPORT void corvanta_app_main(int argc, const char* const* argv)
{
    record("main", argc, argv);
    s_servicesAtEntry = serviceList();
    auto* root = new QLabel(QStringLiteral("engine test root"));
    root->setObjectName(QStringLiteral("engine-test-root"));
    cvEngineSetRootWidget(root);
    // Under the runner: say which services the host registered once the loop runs.
    if (qEnvironmentVariableIsSet("ENGINE_TEST_APP_REPORT")) {
        QTimer::singleShot(0, root, [] {
            std::printf("services: %s\n", serviceList().c_str());
            // What Qt shows for a text field's "Copy", in the language the engine set up.
            std::printf("qt-copy: %s\n", qUtf8Printable(QCoreApplication::translate("QLineEdit", "&Copy")));
            // And one of Qt Multimedia's, whose texts a player's failure carries.
            std::printf("qt-media: %s\n", qUtf8Printable(QCoreApplication::translate(
                                              "QMediaPlayer", "Attempting to play invalid Qt resource")));
            std::fflush(stdout);
        });
    }
}

TEST_APP_EXPORT void engine_test_app_alt_main(int argc, const char* const* argv) { record("alt", argc, argv); }

TEST_APP_EXPORT const char* engine_test_app_calls() { return s_calls.c_str(); }
TEST_APP_EXPORT const char* engine_test_app_services_at_entry() { return s_servicesAtEntry.c_str(); }
TEST_APP_EXPORT void engine_test_app_reset()
{
    s_calls.clear();
    s_servicesAtEntry.clear();
}

// What the app sees of the services, and a use of one, from inside the app library.
TEST_APP_EXPORT const char* engine_test_app_services()
{
    static std::string list;
    list = serviceList();
    return list.c_str();
}

TEST_APP_EXPORT bool engine_test_app_launch(const char* url)
{
    UrlLauncherService* launcher = UrlLauncherService::instance();
    return launcher && launcher->launchUrl(QUrl(QString::fromUtf8(url)));
}
