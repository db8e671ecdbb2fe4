#pragma once

// What every studio test starts from: a temporary data root, the fake clock, the fake cloud
// with the studio's jobs, a folder of media files and a signed-in account.

#include "core/local_prefs.h"
#include "features/ugc/ugc_studio_state.h"
#include "services/auth_user_notifier.h"
#include "support/cloud_fixture.h"
#include "support/coro_test.h"
#include "support/fake_clock.h"
#include "support/temp_data_root.h"
#include "ugc_studio_cloud.h"
#include "utils/ffmpeg_bin.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace ugctest {

class StudioTestWorld {
public:
    explicit StudioTestWorld(const QString& email)
        : home(std::make_unique<testing::TempDataRoot>()), clock(std::make_unique<testing::FakeClock>()),
          cloud(std::make_unique<testing::CloudFixture>()), media(std::make_unique<QTemporaryDir>()),
          studioCloud(std::make_unique<StudioCloud>(cloud->server(), media->path(), email))
    {
    }

    // Torn down in this order: the server before the studio cloud whose handlers it calls, the
    // account's secrets before the data root that holds them.
    ~StudioTestWorld()
    {
        cloud.reset();
        studioCloud.reset();
        clock.reset();
        media.reset();
        testing::await(LocalPrefs::clearAuth());
        home.reset();
        FfmpegBin::overrideProgramDirForTesting(QString());
    }

    // Signs the account in and forgets the requests that took; false when the sign-in failed.
    bool signIn()
    {
        testing::await(LocalPrefs::setToken("tok"));
        testing::await(cloud->container().read(authUserProvider).refresh());
        if (!cloud->container().read(authUserProvider).state().has_value()) {
            return false;
        }
        cloud->server().clearRequests();
        return true;
    }

    std::unique_ptr<UgcStudioState> newState(std::optional<QString> draft = std::nullopt)
    {
        return std::make_unique<UgcStudioState>(cloud->container(), std::move(draft));
    }

    std::unique_ptr<testing::TempDataRoot> home;
    std::unique_ptr<testing::FakeClock> clock;
    std::unique_ptr<testing::CloudFixture> cloud;
    std::unique_ptr<QTemporaryDir> media;
    std::unique_ptr<StudioCloud> studioCloud;
};

}  // namespace ugctest
