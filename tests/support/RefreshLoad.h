#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Simulated clients against a gateway address, each doing the client's silent refresh
// (catalog, account, history, tickets, texts, plans, update notice) on a compressed
// interval plus a download (signed address, then the object wherever it lives), a
// bounded number of times. Clients start at random moments of the first interval, as
// real ones do. Used by the load test and the scale-out benchmark.
struct RefreshLoad {
    std::string baseUrl;                    // http://host:port of a gateway or balancer
    std::vector<std::string> tokens;        // one signed-in user per client
    std::string packId;                     // a pack every user may download
    std::optional<std::size_t> objectBytes; // the size file 0 must arrive with, when known
    int cycles = 4;
    std::chrono::milliseconds interval{1000}; // 20 s in the client

    struct Result {
        std::vector<double> latenciesMs; // sorted
        std::vector<std::string> failures;
        double seconds = 0;
        double percentileMs(int percent) const;
    };
    Result run() const;

    // Registers count users through the address (name prefix + index); answers their tokens,
    // an empty one where registration failed.
    static std::vector<std::string> registerUsers(const std::string& baseUrl, const std::string& prefix,
                                                  int count);
};
