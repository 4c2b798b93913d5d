#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace httplib {
class ContentReader;
}
class Call;

// A route whose body may be far larger than memory (object uploads of several
// gigabytes): its handler reads the body chunk by chunk. No session is checked;
// such a route carries its own credential, such as a signed address.
// maxBodyBytes bounds the announced length; the ordinary body limit does not
// apply to it.
struct StreamingRoute {
    std::string method; // PUT or POST
    std::string pattern;
    std::function<void(Call&, const httplib::ContentReader&)> handler;
    std::uint64_t maxBodyBytes;
};

// Registered like RouteRegistration: one static object per domain file.
class StreamingRouteRegistration {
  public:
    using Installer = void (*)(std::vector<StreamingRoute>&);
    explicit StreamingRouteRegistration(Installer installer);
    static const std::vector<Installer>& all();
};
