// The stand-in engine's plugin registrar: just the name it was asked for, so the stand-in
// plugins can tell which registrar the host handed them.
#pragma once

struct CvPluginRegistrar_ {
    char name[64];
};
