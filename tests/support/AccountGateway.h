#pragma once

#include "TempPlatform.h"
#include "TestPeer.h"

// Points the platform's client configuration at the peer (cloud mode) and scripts the
// reads that follow a sign-in (history, tickets) with empty answers, so a test scripts
// only what it looks at.
void useCloudGateway(const TempPlatform& platform, TestPeer& peer);
