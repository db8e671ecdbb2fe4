#pragma once

#include "support/fake_cloud_server.h"

#include "core/provider_container.h"

#include <memory>

namespace testing {

// A fake cloud server with the app's API base address pointed at it, and a provider
// container whose cloud clients talk to it. Create it before anything reads the address.
class CloudFixture {
public:
    CloudFixture();
    ~CloudFixture();
    Q_DISABLE_COPY(CloudFixture)

    FakeCloudServer& server() { return *m_server; }
    ProviderContainer& container() { return *m_container; }

private:
    std::unique_ptr<FakeCloudServer> m_server;
    std::unique_ptr<ProviderContainer> m_container;
};

}  // namespace testing
