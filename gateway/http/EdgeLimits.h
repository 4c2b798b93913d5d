#pragma once

#include <chrono>
#include <cstddef>
#include <set>
#include <string>

// How long and how much a client may take at the HTTP edge; see the gateway's
// settings.
struct EdgeLimits {
    std::size_t maxHeadBytes = 16 * 1024;
    // The first byte of a request, after the connection opened or after the
    // last answer.
    std::chrono::milliseconds keepAlive{5000};
    // The whole head, from its first byte.
    std::chrono::milliseconds headTimeout{10000};
    // The whole body of an ordinary request; each piece of a streamed one.
    std::chrono::milliseconds bodyTimeout{30000};
    // The whole of an ordinary answer; each piece of a file.
    std::chrono::milliseconds sendTimeout{30000};
    int maxConnectionsPerAddress = 64;
    std::set<std::string> unlimitedAddresses; // trusted proxies carry many clients
    int ioThreads = 2;
};
