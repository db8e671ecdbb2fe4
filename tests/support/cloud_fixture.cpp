#include "support/cloud_fixture.h"

#include "core/app_config.h"

namespace testing {

CloudFixture::CloudFixture() : m_server(std::make_unique<FakeCloudServer>())
{
    AppConfig::overrideApiBaseForTesting(m_server->url());
    m_container = std::make_unique<ProviderContainer>();
}

CloudFixture::~CloudFixture()
{
    // The container's clients go first; the server outlives their last requests.
    m_container.reset();
    AppConfig::overrideApiBaseForTesting(std::nullopt);
}

}  // namespace testing
