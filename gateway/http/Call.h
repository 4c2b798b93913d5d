#pragma once

#include "core/Json.h"
#include "http/HttpAnswer.h"
#include "http/HttpRequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    Call(const HttpRequest& request, HttpAnswer& response, GatewayServices& services);

    const HttpRequest& request;
    HttpAnswer& response;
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
    // A 200 answer whose body is shared with every other caller, never copied.
    void replyShared(std::shared_ptr<const std::string> body, const std::string& contentType);
    // A 200 answer sent from the file, whole or the range the client asks for.
    void replyFile(std::shared_ptr<AnswerFile> file, const std::string& contentType);

  private:
    std::optional<Json> _body;
    std::optional<UserIdentity> _user;
    std::optional<std::int64_t> _adminId;
};
