#pragma once

#include "core/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
class DataSink;
} // namespace httplib

class Database;
struct GatewayServices;

// The signed-in user of a request on a user route.
struct UserIdentity {
    std::int64_t accountId = 0;
    std::string username;
};

// One request on its way through a route: the request, the answer being made, the
// shared services, the caller's identity and typed access to the JSON body.
class Call {
  public:
    Call(const httplib::Request& request, httplib::Response& response, GatewayServices& services);

    const httplib::Request& request;
    httplib::Response& response;
    GatewayServices& services;

    // This worker thread's database connection.
    Database& db();

    // The body as a JSON object; anything else is refused with 400.
    const Json& body();
    // A required text field.
    std::string text(const std::string& key);
    // A text field that may be absent or null.
    std::optional<std::string> optionalText(const std::string& key);
    // A required whole number.
    std::int64_t integer(const std::string& key);
    // A required identifier given as text or as a whole number, in text form.
    std::string identifier(const std::string& key);

    // The caller's address (see ClientAddress).
    std::string clientAddress() const;
    // The token of "authorization: Bearer <token>", or empty.
    std::string bearerToken() const;
    // scheme://host[:port] under which clients reach this gateway.
    std::string publicBase() const;

    // Set by the route table before the handler runs.
    UserIdentity& user();
    std::int64_t adminId() const;
    void setUser(UserIdentity user) { _user = std::move(user); }
    void setAdmin(std::int64_t adminId) { _adminId = adminId; }

    void replyJson(int status, const Json& body);
    void replyText(int status, const std::string& text);
    // A 200 answer of length bytes that read(offset, length, sink) streams in
    // pieces; httplib answers Range requests from it. A stop waits for it.
    void
    replyStream(std::size_t length, const std::string& contentType,
                std::function<bool(std::size_t offset, std::size_t length, httplib::DataSink& sink)> read);
    // Keeps the request counted as running (set by the route table).
    void setInFlight(std::shared_ptr<void> ticket) { _inFlight = std::move(ticket); }

  private:
    std::optional<Json> _body;
    std::optional<UserIdentity> _user;
    std::optional<std::int64_t> _adminId;
    std::shared_ptr<void> _inFlight;
};
