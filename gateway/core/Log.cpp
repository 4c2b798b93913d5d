/*
 * Turns each event into one JSON line on standard error. The four public functions pass their
 * level to write, which drops what the current level excludes. The level is atomic and the output
 * has a lock, so threads may log and change the level at once.
 */
#include "core/Log.h"

#include "core/Clock.h"

#include <atomic>
#include <iostream>
#include <mutex>

namespace {

std::mutex outputMutex;
std::atomic<Log::Level> currentLevel{Log::Level::Info};

void write(Log::Level level, const char* levelName, const std::string& event, Json fields) {
    // Levels grow from Error to Debug: at Warn, an Info event is greater and is dropped.
    if (level > currentLevel.load(std::memory_order_relaxed)) return;
    Json line = Json::object();
    line["time"] = Clock::isoTime(Clock::nowMs());
    line["level"] = levelName;
    line["event"] = event;
    // Fields come last, so one called "time", "level" or "event" replaces the value set above.
    for (auto& [key, value] : fields.items())
        line[key] = value;
    // Invalid UTF-8 is replaced, as dump would otherwise throw.
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';
    // One write a line: the standard error stream is unbuffered.
    std::lock_guard lock(outputMutex);
    std::cerr.write(text.data(), std::streamsize(text.size()));
}

} // namespace

namespace Log {

std::optional<Level> levelNamed(const std::string& name) {
    if (name == "error") return Level::Error;
    if (name == "warn") return Level::Warn;
    if (name == "info") return Level::Info;
    if (name == "debug") return Level::Debug;
    return std::nullopt;
}

void setLevel(Level level) {
    currentLevel = level;
}

void debug(const std::string& event, Json fields) {
    write(Level::Debug, "debug", event, std::move(fields));
}

void info(const std::string& event, Json fields) {
    write(Level::Info, "info", event, std::move(fields));
}

void warn(const std::string& event, Json fields) {
    write(Level::Warn, "warn", event, std::move(fields));
}

void error(const std::string& event, Json fields) {
    write(Level::Error, "error", event, std::move(fields));
}

} // namespace Log
