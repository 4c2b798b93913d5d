/*
 * Collects the installers that static registrations hand in, and tests decoded paths against route
 * patterns.
 */
#include "http/RouteTable.h"

namespace {
std::vector<RouteRegistration::Installer>& installers() {
    // Built on first use, so registrations in other files work whatever the order of static
    // initialisation.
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

bool matchesPattern(const std::string& pattern, const std::string& path) {
    if (!pattern.ends_with('*')) return path == pattern;
    const std::string_view prefix(pattern.data(), pattern.size() - 1);
    return path.size() > prefix.size() && path.starts_with(prefix);
}
