// gateway-load BASE_URL PACK_ID [CLIENTS]: registers CLIENTS users (200 by default) at a
// gateway or balancer, runs the refresh-and-download load of the load test through it
// and prints one line: requests, failures, 50th and 99th percentile.
#include "RefreshLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: gateway-load BASE_URL PACK_ID [CLIENTS]\n");
        return 2;
    }
    const int clients = argc > 3 ? std::atoi(argv[3]) : 200;
    RefreshLoad load;
    load.baseUrl = argv[1];
    load.packId = argv[2];
    const std::string prefix = "load" + std::to_string(std::random_device()() % 100000) + "_";
    load.tokens = RefreshLoad::registerUsers(load.baseUrl, prefix, clients);
    if (std::count(load.tokens.begin(), load.tokens.end(), std::string()) > 0) {
        std::fprintf(stderr, "gateway-load: not every user could register at %s\n", argv[1]);
        return 1;
    }
    const RefreshLoad::Result result = load.run();
    std::printf("%zu requests, %zu failed, 50th percentile %.1f ms, 99th percentile %.1f ms\n",
                result.latenciesMs.size(), result.failures.size(), result.percentileMs(50),
                result.percentileMs(99));
    for (std::size_t i = 0; i < std::min<std::size_t>(result.failures.size(), 5); ++i)
        std::fprintf(stderr, "  %s\n", result.failures[i].c_str());
    return 0;
}
