#pragma once

#include <cstdint>

// What the connections of this process met since it started, for the metrics:
// statements and connections that failed, and connections opened anew after
// the server dropped them.
namespace DatabaseStatistics {

void countError();
void countReconnect();
std::uint64_t errors();
std::uint64_t reconnects();

} // namespace DatabaseStatistics
