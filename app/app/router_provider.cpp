/*
 * Creates the router on top of the shared sign-in notifier and has it rerun its redirect whenever
 * the signed-in state flips.
 */
#include "app/app_router.h"

#include "app/auth_refresh.h"
#include "services/auth_user_notifier.h"

const Provider<AppRouter> routerProvider{
    "routerProvider", [](ProviderContainer& c) {
        // Reading the notifier creates it, which starts restoring the stored sign-in.
        std::shared_ptr<AuthUserNotifier> auth = c.readShared(authUserProvider);
        // The closure shares ownership, so the notifier lives at least as long as the router's
        // check.
        auto router = std::make_shared<AppRouter>([auth] { return auth->state().has_value(); });
        auto* refresh = new AuthRefresh(*auth, router.get());
        QObject::connect(refresh, &AuthRefresh::flipped, router.get(), &AppRouter::refresh);
        return router;
    }};
