/*
 * Holds the current launcher service in a pointer that owns nothing.
 */
#include "url_launcher_service.h"

namespace {
UrlLauncherService* s_instance = nullptr;
}

UrlLauncherService::~UrlLauncherService()
{
    // Destroying a replaced service leaves the newer one set.
    if (s_instance == this) {
        s_instance = nullptr;
    }
}

UrlLauncherService* UrlLauncherService::instance() { return s_instance; }
void UrlLauncherService::setInstance(UrlLauncherService* service) { s_instance = service; }
