#include "http/RouteTable.h"

namespace {
std::vector<RouteRegistration::Installer>& installers() {
    static std::vector<RouteRegistration::Installer> all;
    return all;
}
} // namespace

RouteRegistration::RouteRegistration(Installer installer) {
    installers().push_back(installer);
}

const std::vector<RouteRegistration::Installer>& RouteRegistration::all() {
    return installers();
}
