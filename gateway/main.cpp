// pelko-gateway: parses the command line, then serves until SIGINT or SIGTERM,
// letting the requests in flight finish.
#include "cards/MembershipCodeIssuer.h"
#include "config/GatewayConfig.h"
#include "core/Log.h"
#include "http/GatewayServer.h"
#include "http/GatewayServices.h"
#include "seed/DemoSeed.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace {

struct Options {
    GatewayConfig config;
    bool help = false;
    bool seedDemo = false;
    std::string codesPlanId; // --issue-membership-codes
    int codesCount = 0;
};

Options parse(int argc, char** argv) {
    std::string file;
    if (const char* fromEnvironment = std::getenv("PELKO_GATEWAY_CONFIG")) file = fromEnvironment;
    std::vector<std::pair<std::string, std::string>> settings;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--seed-demo") {
            options.seedDemo = true;
        } else if (arg == "--issue-membership-codes" && i + 2 < argc) {
            options.codesPlanId = argv[++i];
            options.codesCount = std::atoi(argv[++i]);
        } else if (arg == "--config" && i + 1 < argc) {
            file = argv[++i];
        } else if (arg == "--set" && i + 1 < argc) {
            const std::string pair = argv[++i];
            const auto equals = pair.find('=');
            if (equals == std::string::npos) throw std::runtime_error("--set needs KEY=VALUE, not " + pair);
            settings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else {
            throw std::runtime_error("unknown argument " + arg + " (see --help)");
        }
    }
    options.config = GatewayConfig::load(file);
    for (const auto& [key, value] : settings)
        options.config.set(key, value);
    return options;
}

// Signals are taken by one thread; every other thread blocks them.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Every client connection holds a descriptor: the soft limit (often 1,024)
// goes up to the hard one that the system or the service unit allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) Log::warn("descriptor_limit_unchanged");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        const Options options = parse(argc, argv);
        if (options.help) {
            std::cout << GatewayConfig::helpText();
            return 0;
        }
        if (options.seedDemo) {
            GatewayServer server(options.config);
            const DemoSeed::Result result = DemoSeed::run(server.services());
            if (!result.seeded) {
                std::cout << "The store already has packs; nothing was added.\n";
                return 0;
            }
            std::cout << "Demo catalog added. Redemption codes (shown once):\n";
            for (const std::string& line : result.codes)
                std::cout << "  " << line << "\n";
            return 0;
        }
        if (!options.codesPlanId.empty()) {
            GatewayServer server(options.config);
            for (const std::string& code : issueMembershipCodes(server.services().databases.forThisThread(),
                                                                options.codesPlanId, options.codesCount))
                std::cout << code << "\n";
            return 0;
        }
        raiseDescriptorLimit();
        sigset_t signals = stopSignals();
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);

        GatewayServer server(options.config);
        server.bind();
        std::thread watcher([&server, signals] {
            int received = 0;
            sigwait(&signals, &received);
            Log::info("stopping", {{"signal", received}});
            server.stop();
        });
        server.serve();
        // serve() also returns when listening fails; wake the watcher then.
        pthread_kill(watcher.native_handle(), SIGTERM);
        watcher.join();
        return 0;
    } catch (const std::exception& failure) {
        Log::error("fatal", {{"error", failure.what()}});
        return 1;
    }
}
