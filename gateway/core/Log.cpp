#include "core/Log.h"

#include "core/Clock.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace {

std::mutex outputMutex;
std::atomic<bool> quietMode{false};

void write(const char* level, const std::string& event, Json fields) {
    Json line = Json::object();
    line["time"] = Clock::isoTime(Clock::nowMs());
    line["level"] = level;
    line["event"] = event;
    for (auto& [key, value] : fields.items())
        line[key] = value;
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(outputMutex);
    std::cerr << text << '\n';
}

} // namespace

namespace Log {

void info(const std::string& event, Json fields) {
    if (!quietMode) write("info", event, std::move(fields));
}

void warn(const std::string& event, Json fields) {
    write("warn", event, std::move(fields));
}

void error(const std::string& event, Json fields) {
    write("error", event, std::move(fields));
}

void setQuiet(bool quiet) {
    quietMode = quiet;
}

} // namespace Log
