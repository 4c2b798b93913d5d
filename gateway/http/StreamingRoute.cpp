#include "http/StreamingRoute.h"

namespace {
std::vector<StreamingRouteRegistration::Installer>& installers() {
    static std::vector<StreamingRouteRegistration::Installer> all;
    return all;
}
} // namespace

StreamingRouteRegistration::StreamingRouteRegistration(Installer installer) {
    installers().push_back(installer);
}

const std::vector<StreamingRouteRegistration::Installer>& StreamingRouteRegistration::all() {
    return installers();
}
