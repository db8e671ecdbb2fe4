#pragma once

#include <QString>

// Start-up work that needs no application object, begun before Qt's platform start-up (tens
// of milliseconds, mostly spent with the window system) so that it runs beside it: the app
// library is mapped and relocated, and on Linux fontconfig reads its configuration, which the
// first text laid out would otherwise wait for.
class EarlyStart {
public:
    EarlyStart() = delete;

    // Once per process; later calls do nothing.
    static void begin(const QString& appLibraryPath);
    // Returns once the early load of the app library has ended, loaded or not; at once when
    // none was begun. The real load then finds the library in place.
    static void waitForLibrary();
};
