#pragma once

#include "TempPlatform.h"
#include "TestPeer.h"
#include "core/Store.h"

#include <memory>

// Points the platform's client configuration at the peer (cloud mode) and scripts the
// reads that follow a sign-in (history, tickets) with empty answers, so a test scripts
// only what it looks at.
void useCloudGateway(const TempPlatform& platform, TestPeer& peer);

// A fresh Store in cloud mode against a test peer, for suites of account operations.
// Call resetStore() from the suite's init().
class CloudStoreFixture {
  protected:
    explicit CloudStoreFixture(QString accessToken) : _accessToken(std::move(accessToken)) {}

    void resetStore();
    // Signs the store in as "qiro_user" with the suite's token.
    void signIn();

    TestPeer peer;
    std::shared_ptr<TempPlatform> platform;
    std::unique_ptr<Store> store;

  private:
    QString _accessToken;
};
