#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Call;

// Who may call a route. User and Admin routes need a bearer token of a live
// session of that kind; the route table refuses anything else before the handler.
enum class Access { Public, User, Admin };

struct Route {
    std::string method;  // GET, POST, PUT, DELETE; a GET route answers HEAD too
    std::string pattern; // the path, or a prefix followed by "*" for a whole family ("/objects/*")
    Access access;
    std::function<void(Call&)> handler;
    std::size_t maxBodyBytes = 64 * 1024;
    // An answer that streams for long (an object download) runs on the
    // transfer workers, apart from short requests.
    bool transfer = false;
    // Of a user route that waits on the payment provider: the caller is signed
    // in on a short-request worker, then the handler runs on the payment workers,
    // one request of an account at a time (see PaymentLane).
    bool payment = false;
    // Of a public route whose answer may be at hand in memory: makes it on the
    // connection's I/O thread, without a worker, and answers true; false
    // sends the request to a worker as usual. It must not block: no database,
    // no disk.
    std::function<bool(Call&)> atOnce;
};

// Whether a decoded path falls under a route's pattern: equal to it, or, for
// "prefix*", starting with the prefix and longer than it.
bool matchesPattern(const std::string& pattern, const std::string& path);

class RouteTable {
  public:
    void add(Route route) { _routes.push_back(std::move(route)); }
    const std::vector<Route>& routes() const { return _routes; }

  private:
    std::vector<Route> _routes;
};

// Each file under routes/ holds the routes of one domain and registers them with
// one static RouteRegistration; the server installs every registered domain.
// A new domain is a new file: nothing else changes.
class RouteRegistration {
  public:
    using Installer = void (*)(RouteTable&);
    explicit RouteRegistration(Installer installer);
    static const std::vector<Installer>& all();
};
