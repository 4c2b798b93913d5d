#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Call;

// Hands the body's pieces, in order, to a receiver that answers false to stop;
// answers whether the whole body came and was taken.
using ContentReceiver = std::function<bool(const char* data, std::size_t size)>;
using ContentReader = std::function<bool(const ContentReceiver& receiver)>;

// A route whose body may be far larger than memory (object uploads of several
// gigabytes): its handler reads the body piece by piece. No session is checked;
// such a route carries its own credential, such as a signed address.
// maxBodyBytes bounds the body; the ordinary body limit does not apply to it.
// A handler that answers before reading the whole body ends the connection.
struct StreamingRoute {
    std::string method; // PUT or POST
    std::string pattern;
    std::function<void(Call&, const ContentReader&)> handler;
    std::uint64_t maxBodyBytes;
};

// Registered like RouteRegistration: one static object per domain file.
class StreamingRouteRegistration {
  public:
    using Installer = void (*)(std::vector<StreamingRoute>&);
    explicit StreamingRouteRegistration(Installer installer);
    static const std::vector<Installer>& all();
};
