// pelko-gateway: parses the command line, then either runs one task and exits
// (checking the settings, the operator's administrator commands, a backup, the
// demo catalog, membership codes) or serves until SIGINT or SIGTERM, letting
// the requests in flight finish.
#include "cards/MembershipCodeIssuer.h"
#include "config/GatewayConfig.h"
#include "config/SettingError.h"
#include "config/SettingsCheck.h"
#include "core/Log.h"
#include "core/WholeNumber.h"
#include "http/GatewayServer.h"
#include "http/GatewayServices.h"
#include "seed/DemoSeed.h"
#include "tasks/AdminCommand.h"
#include "tasks/Backup.h"
#include "tasks/TaskServices.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

// The process environment, which POSIX leaves to the program to declare; settingsOf searches it
// for variables that match no setting.
extern char** environ;

namespace {

// Exit statuses: a task that failed, and a command line or settings refused before anything ran.
constexpr int failedStatus = 1;
constexpr int refusedStatus = 2;

// A command line the gateway cannot follow.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class Task { Serve, Help, Version, CheckConfig, SeedDemo, IssueCodes, Admin, Backup };

struct CommandLine {
    Task task = Task::Serve;
    std::vector<std::string> arguments; // of the task
    std::string configFile;
    std::vector<std::pair<std::string, std::string>> settings; // --set, in order
};

// Serve doubles as "no task chosen yet", so a second task is refused, even the same one given
// twice.
void setTask(CommandLine& line, Task task) {
    if (line.task != Task::Serve) throw UsageError("give one task at a time (see --help)");
    line.task = task;
}

// Options are handled as they come and bare words are kept for the end, so options may stand
// before or after the command. An option that takes values matches only when enough arguments
// follow: a final "--config" falls through to the dash branch and is reported as unknown.
CommandLine parse(int argc, char** argv) {
    CommandLine line;
    // Only a starting value: a --config read later in the loop replaces it.
    if (const char* fromEnvironment = std::getenv("PELKO_GATEWAY_CONFIG")) line.configFile = fromEnvironment;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Returns at once, so the arguments after it are not looked at and any task or
            // settings read before it are dropped.
            return {.task = Task::Help};
        } else if (arg == "--version") {
            return {.task = Task::Version};
        } else if (arg == "--seed-demo") {
            setTask(line, Task::SeedDemo);
        } else if (arg == "--issue-membership-codes" && i + 2 < argc) {
            setTask(line, Task::IssueCodes);
            line.arguments = {argv[i + 1], argv[i + 2]};
            // Skips the two values just taken; the loop's own step then moves on to the next
            // argument.
            i += 2;
        } else if (arg == "--config" && i + 1 < argc) {
            line.configFile = argv[++i];
        } else if (arg == "--set" && i + 1 < argc) {
            const std::string pair = argv[++i];
            // Splits at the first "=", so "a=b=c" sets "a" to "b=c", and "a=" sets "a" to an empty
            // value.
            const auto equals = pair.find('=');
            if (equals == std::string::npos) throw UsageError("--set needs KEY=VALUE, not " + pair);
            line.settings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else if (arg.starts_with("-")) {
            throw UsageError("unknown argument " + arg + " (see --help)");
        } else {
            words.push_back(arg);
        }
    }
    // Without a command word the task is the one an option chose, or Serve.
    if (words.empty()) return line;
    const std::string command = words.front();
    // The word count is part of the match: "backup" without exactly one operand ends in the
    // unknown-command error. admin takes any number of words and passes them on.
    if (command == "check-config" && words.size() == 1)
        setTask(line, Task::CheckConfig);
    else if (command == "admin")
        setTask(line, Task::Admin);
    else if (command == "backup" && words.size() == 2)
        setTask(line, Task::Backup);
    else
        throw UsageError("unknown command " + command + " (see --help)");
    // Cannot overwrite the values of --issue-membership-codes: with that option given, setTask has
    // already thrown for the command.
    line.arguments.assign(words.begin() + 1, words.end());
    return line;
}

// The settings from the file, the environment and --set, every one checked.
GatewayConfig settingsOf(const CommandLine& line) {
    GatewayConfig config = GatewayConfig::load(line.configFile);
    // Applied on top of what load read, in the order given; the check comes afterwards so that it
    // sees the final values.
    for (const auto& [key, value] : line.settings)
        config.set(key, value);
    SettingsCheck::check(config);
    // The level is dereferenced without a test, so this line relies on the check before it to
    // refuse names that levelNamed does not know.
    Log::setLevel(*Log::levelNamed(config.text("log_level")));
    for (const std::string& name : SettingsCheck::unknownEnvironmentVariables(environ))
        Log::warn("unknown_environment_variable", {{"name", name}, {"hint", "no setting has this name"}});
    return config;
}

int seedDemo(const GatewayConfig& config) {
    const auto services = servicesForTask(config);
    const DemoSeed::Result result = DemoSeed::run(*services);
    // Finding packs already there counts as success, so running the task again ends with status 0.
    if (!result.seeded) {
        std::cout << "The store already has packs; nothing was added.\n";
        return 0;
    }
    std::cout << "Demo catalog added. Redemption codes (shown once):\n";
    for (const std::string& code : result.codes)
        std::cout << "  " << code << "\n";
    return 0;
}

int issueCodes(const GatewayConfig& config, const std::vector<std::string>& arguments) {
    // The count is checked before the services are made, so a wrong one ends the task before any
    // database work. The upper bound also makes the later cast to int lossless.
    const std::optional<std::int64_t> count = wholeNumber(arguments[1]);
    if (!count || *count < 1 || *count > 10000)
        throw UsageError("--issue-membership-codes needs a count from 1 to 10000, not " + arguments[1]);
    const auto services = servicesForTask(config);
    for (const std::string& code :
         issueMembershipCodes(services->databases.forThisThread(), arguments[0], int(*count)))
        std::cout << code << "\n";
    return 0;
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
    // Nothing to do when the limit cannot be read or already stands at the hard one. Failing to
    // raise it is only logged, and the server starts with the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) Log::warn("descriptor_limit_unchanged");
}

int serve(const GatewayConfig& config) {
    raiseDescriptorLimit();
    sigset_t signals = stopSignals();
    // Must come before the server is built: a thread inherits the signal mask of its creator. In a
    // thread left unblocked, SIGTERM would take its default action and end the process without
    // letting requests finish.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    GatewayServer server(config);
    // Done before the watcher exists: an exception leaving this function while that thread was
    // still joinable would terminate the process.
    server.bind();
    std::thread watcher([&server, signals] {
        int received = 0;
        // Takes the pending signal synchronously, so stop() runs as ordinary code on this thread
        // and not inside a signal handler, where few calls are allowed.
        sigwait(&signals, &received);
        Log::info("stopping", {{"signal", received}});
        server.stop();
    });
    server.serve();
    // serve() also returns when listening fails; wake the watcher then.
    pthread_kill(watcher.native_handle(), SIGTERM);
    // Joined only after the kill, so the handle used there is still valid, and before server is
    // destroyed, since the watcher holds a reference to it.
    watcher.join();
    return 0;
}

int run(const CommandLine& line) {
    // Help and version are answered before the settings are loaded, so they work even when the
    // configuration is refused.
    if (line.task == Task::Help) {
        std::cout << GatewayConfig::helpText();
        return 0;
    }
    if (line.task == Task::Version) {
        std::cout << "pelko-gateway " << PELKO_VERSION << "\n";
        return 0;
    }
    const GatewayConfig config = settingsOf(line);
    switch (line.task) {
    case Task::CheckConfig:
        // Getting here is the proof: settingsOf throws on a refused setting, and main turns that
        // into the refused status.
        std::cout << "The settings are valid.\n";
        return 0;
    case Task::SeedDemo:
        return seedDemo(config);
    case Task::IssueCodes:
        return issueCodes(config, line.arguments);
    case Task::Admin:
        return runAdminCommand(config, line.arguments, std::cin, std::cout, std::cerr);
    case Task::Backup:
        return runBackup(config, line.arguments[0], std::cout, std::cerr);
    default:
        return serve(config);
    }
}

} // namespace

// Turns the outcome into the exit status. The refusals are caught ahead of std::exception, from
// which UsageError derives, so they print one line and end with 2; other exceptions are logged and
// end with 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return run(parse(argc, argv));
    } catch (const SettingError& refused) {
        std::cerr << "pelko-gateway: " << refused.what() << "\n";
        return refusedStatus;
    } catch (const UsageError& refused) {
        std::cerr << "pelko-gateway: " << refused.what() << "\n";
        return refusedStatus;
    } catch (const std::exception& failure) {
        Log::error("fatal", {{"error", failure.what()}});
        return failedStatus;
    }
}
