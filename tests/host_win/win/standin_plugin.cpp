// One stand-in plugin; CMake builds it three times with the plugin's export and label.
#define CORVANTA_PLUGIN_BUILD
#include STANDIN_PLUGIN_HEADER

#include "standin_log.h"
#include "standin_registrar.h"

extern "C" void STANDIN_PLUGIN_FUNCTION(CvPluginRegistrarRef registrar)
{
    StandinLog("plugin %s registrar=%s", STANDIN_PLUGIN_LABEL, registrar != nullptr ? registrar->name : "(none)");
}
