/*
 * Runs one thread per token against a gateway and times each request. A thread waits a random part
 * of the interval, then repeats a fixed round of reads, asks for a download address and fetches
 * the object from the origin it names. Latencies and failures go into one tally under a mutex,
 * which is finished and handed out after all threads have joined. A separate helper registers
 * users and gives back the tokens a run needs.
 */
#include "RefreshLoad.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Shared by all client threads: both lists change only under the mutex until the threads are
// joined.
struct Tally {
    std::mutex mutex;
    RefreshLoad::Result result;
};

// "http://host:port" and the path of an absolute address.
std::pair<std::string, std::string> splitAddress(const std::string& url) {
    // The search starts behind the "//", so the slashes of the scheme are not taken for the path.
    const auto pathStart = url.find('/', url.find("//") + 2);
    if (pathStart == std::string::npos) return {url, "/"};
    return {url.substr(0, pathStart), url.substr(pathStart)};
}

std::unique_ptr<httplib::Client> connect(const std::string& origin) {
    auto client = std::make_unique<httplib::Client>(origin);
    client->set_connection_timeout(10);
    client->set_read_timeout(60);
    return client;
}

} // namespace

double RefreshLoad::Result::percentileMs(int percent) const {
    if (latenciesMs.empty()) return 0;
    // Relies on the sorting done in run(). With 200 samples, 95 percent gives index 190; 100
    // percent would give 200, which the clamp turns into 199.
    return latenciesMs[std::min(latenciesMs.size() - 1, latenciesMs.size() * std::size_t(percent) / 100)];
}

RefreshLoad::Result RefreshLoad::run() const {
    Tally tally;
    auto client = [&](int index) {
        std::map<std::string, std::unique_ptr<httplib::Client>> origins; // the gateway's and the objects'
        origins[baseUrl] = connect(baseUrl);
        httplib::Client& http = *origins[baseUrl];
        const httplib::Headers signedIn{{"Authorization", "Bearer " + tokens[std::size_t(index)]}};
        // Seeding with the index gives a client the same start offset in every run with the same
        // interval. The interval must not be 0 ms, as it is the divisor below.
        std::mt19937 random(index);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % interval.count()));

        auto timed = [&](const std::string& what, auto request, int expected) {
            const auto start = Clock::now();
            // The request runs outside the lock, so clients do not wait for one another; a failed
            // one still adds its latency.
            httplib::Result answer = request();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            std::lock_guard lock(tally.mutex);
            tally.result.latenciesMs.push_back(ms);
            if (!answer)
                tally.result.failures.push_back(what + ": " + httplib::to_string(answer.error()));
            else if (answer->status != expected)
                tally.result.failures.push_back(what + ": HTTP " + std::to_string(answer->status));
            return answer;
        };

        for (int cycle = 0; cycle < cycles; ++cycle) {
            const auto cycleStart = Clock::now();
            timed(
                "catalog", [&] { return http.Get("/catalog"); }, 200);
            timed(
                "account", [&] { return http.Get("/account/me", signedIn); }, 200);
            timed(
                "history", [&] { return http.Get("/account/history", signedIn); }, 200);
            timed(
                "tickets", [&] { return http.Get("/tickets/mine", signedIn); }, 200);
            timed(
                "texts", [&] { return http.Get("/content/texts"); }, 200);
            timed(
                "plans", [&] { return http.Get("/membership/plans"); }, 200);
            timed(
                "update", [&] { return http.Get("/updates/latest"); }, 200);

            const nlohmann::json body = {{"pack_id", packId}, {"file_index", 0}};
            const auto address = timed(
                "download address",
                [&] { return http.Post("/download-url", signedIn, body.dump(), "application/json"); }, 200);
            if (address && address->status == 200) {
                const auto [origin, path] =
                    splitAddress(nlohmann::json::parse(address->body)["url"].get<std::string>());
                auto& objects = origins[origin];
                if (!objects) objects = connect(origin);
                std::size_t received = 0;
                timed(
                    "object",
                    [&] {
                        return objects->Get(path, [&](const char*, std::size_t length) {
                            // Counts the bytes and drops them, so the object is not held in
                            // memory.
                            received += length;
                            return true;
                        });
                    },
                    200);
                // When the expected size is known, a transfer that breaks off leaves two failures:
                // the error from timed() and this byte count.
                if (objectBytes && received != *objectBytes) {
                    std::lock_guard lock(tally.mutex);
                    tally.result.failures.push_back("object: " + std::to_string(received) + " bytes");
                }
            }
            // With 1000 ms, a cycle of 300 ms sleeps for 700 and one of 1400 not at all. The next
            // cycle counts from its own start, so lost time is not made up.
            std::this_thread::sleep_until(cycleStart + interval);
        }
    };

    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        clients.emplace_back(client, int(i));
    for (std::thread& thread : clients)
        thread.join();
    // Includes the random start delay and the sleep after the last cycle, so 4 cycles of 1000 ms
    // take at least 4 s.
    tally.result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(tally.result.latenciesMs.begin(), tally.result.latenciesMs.end());
    return std::move(tally.result);
}

std::vector<std::string> RefreshLoad::registerUsers(const std::string& baseUrl, const std::string& prefix,
                                                    int count) {
    // Sized beforehand, so threads can write their own slots without a lock and token i belongs to
    // user i.
    std::vector<std::string> tokens(static_cast<std::size_t>(count));
    std::vector<std::thread> registrations;
    std::atomic<int> next = 0;
    for (int t = 0; t < 8; ++t) {
        registrations.emplace_back([&] {
            auto http = connect(baseUrl);
            // next++ hands an index to exactly one of the eight threads; a thread stops at its
            // first index of count or more.
            for (int i = next++; i < count; i = next++) {
                const nlohmann::json account = {{"username", prefix + std::to_string(i)},
                                                {"password", "load-password-" + std::to_string(i)}};
                const auto answer = http->Post("/auth/register", account.dump(), "application/json");
                if (answer && answer->status == 201)
                    tokens[std::size_t(i)] =
                        nlohmann::json::parse(answer->body)["access_token"].get<std::string>();
            }
        });
    }
    for (std::thread& thread : registrations)
        thread.join();
    return tokens;
}
