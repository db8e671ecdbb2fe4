#include "app/app_router.h"

// Until the account is wired up nobody is signed in.
const Provider<AppRouter> routerProvider{"routerProvider", [](ProviderContainer&) {
                                             return std::make_shared<AppRouter>([] { return false; });
                                         }};
