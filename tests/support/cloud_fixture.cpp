/*
 * Ties a fake server, the app's API base address and a provider container into one lifetime. The
 * order matters: the server must listen before its address is known, and the address must be set
 * before the container exists.
 */
#include "support/cloud_fixture.h"

#include "core/app_config.h"
#include "services/api_service.h"
#include "support/coro_test.h"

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

void CloudFixture::settleAnswers()
{
    const QString probe = QStringLiteral("/api/v1/ai/jobs/settle-probe");
    m_server->on("GET", probe, FakeAnswer::json(Json{{"ok", true}, {"job", {{"id", "settle-probe"}}}}));
    ApiService& api = m_container->read(apiServiceProvider);
    // The requests run one after the other, because the second has to reach the server after
    // whatever the first one's turns of the event loop set off.
    for (int i = 0; i < 2; ++i) {
        await(api.getJob(QStringLiteral("settle-probe")));
    }
}

}  // namespace testing
