/*
 * Keeps the streaming-route installers in a list built on first use, so static registrations can
 * append in any order of initialisation.
 */
#include "http/StreamingRoute.h"

namespace {
std::vector<StreamingRouteRegistration::Installer>& streamingInstallers() {
    static std::vector<StreamingRouteRegistration::Installer> all;
    return all;
}
} // namespace

StreamingRouteRegistration::StreamingRouteRegistration(Installer installer) {
    streamingInstallers().push_back(installer);
}

const std::vector<StreamingRouteRegistration::Installer>& StreamingRouteRegistration::all() {
    return streamingInstallers();
}
