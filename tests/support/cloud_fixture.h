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

    // Two requests in turn through the app's own client: the first lets the client take in
    // every answer already sent, and whatever the app sends on those answers reaches the
    // server before the second. A check that nothing follows an answer waits on this, not
    // on a sleep.
    void settleAnswers();

private:
    std::unique_ptr<FakeCloudServer> m_server;
    std::unique_ptr<ProviderContainer> m_container;
};

}  // namespace testing
