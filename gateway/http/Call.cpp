/*
 * Gives a route handler typed access to one request and lets it fill in the answer. The field
 * readers all go through body(), which parses and checks the JSON on first use and keeps it; bad
 * input leaves them as a Refusal with status 400. The identity getters need setUser or setAdmin to
 * have run before them. The reply methods only store status, type and content in the response and
 * send nothing themselves.
 */
#include "http/Call.h"

#include "http/GatewayServices.h"
#include "http/HttpAnswer.h"
#include "http/HttpRequest.h"
#include "http/Refusal.h"
#include "security/ClientAddress.h"

#include <vector>

std::string Refusals::badField(const std::string& key) {
    return "请求字段 " + key + " 缺失或类型不正确。";
}

namespace {

// Whether a text anywhere in the value, a key included, holds U+0000: PostgreSQL
// cannot store it, and no field of ours has a use for it. Walked without
// recursion, as bodies may nest deeply.
bool holdsNul(const Json& body) {
    const auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    // Holds pointers to the values still to visit; they stay valid because the body is not changed
    // during the walk.
    std::vector<const Json*> pending = {&body};
    while (!pending.empty()) {
        const Json& value = *pending.back();
        pending.pop_back();
        if (value.is_string() && hasNul(value.get_ref<const std::string&>())) return true;
        if (value.is_object())
            for (const auto& [key, item] : value.items()) {
                if (hasNul(key)) return true;
                pending.push_back(&item);
            }
        else if (value.is_array())
            for (const Json& item : value)
                pending.push_back(&item);
    }
    return false;
}

} // namespace

Call::Call(const HttpRequest& request, HttpAnswer& response, GatewayServices& services)
    : request(request), response(response), services(services) {}

Database& Call::db() {
    return services.databases.forThisThread();
}

// Parsing waits until a handler first asks, so a route that never reads the body does not mind
// what is in it. _body is set only once the checks have passed.
const Json& Call::body() {
    if (!_body) {
        // The last argument turns exceptions off: a syntax error comes back as a discarded value.
        Json parsed = Json::parse(request.body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) throw Refusal(400, Refusals::notJsonObject);
        if (holdsNul(parsed)) throw Refusal(400, "请求内容不能包含空字符。");
        _body = std::move(parsed);
    }
    return *_body;
}

std::string Call::text(const std::string& key) {
    const Json& object = body();
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw Refusal(400, Refusals::badField(key));
    return found->get<std::string>();
}

std::optional<std::string> Call::optionalText(const std::string& key) {
    const Json& object = body();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw Refusal(400, Refusals::badField(key));
    return found->get<std::string>();
}

std::int64_t Call::integer(const std::string& key) {
    const Json& object = body();
    const auto found = object.find(key);
    if (found == object.end() || !isInt64(*found)) throw Refusal(400, Refusals::badField(key));
    return found->get<std::int64_t>();
}

std::string Call::identifier(const std::string& key) {
    const Json& object = body();
    const auto found = object.find(key);
    if (found != object.end() && found->is_string() && !found->get<std::string>().empty())
        return found->get<std::string>();
    // The number 42 and the text "42" both give "42"; an empty text ends in the refusal below.
    if (found != object.end() && isInt64(*found)) return std::to_string(found->get<std::int64_t>());
    throw Refusal(400, Refusals::badField(key));
}

std::string Call::clientAddress() const {
    return ClientAddress::of(request, services.config);
}

std::string Call::bearerToken() const {
    const std::string header = request.header("Authorization");
    const std::string prefix = "bearer ";
    if (header.size() <= prefix.size()) return {};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The prefix is already in lower case, so only the header's side is lowered: "Bearer abc"
        // and "BEARER abc" both give "abc".
        if (std::tolower(static_cast<unsigned char>(header[i])) != prefix[i]) return {};
    }
    return header.substr(prefix.size());
}

std::string Call::publicBase() const {
    const std::string configured = services.config.text("public_url");
    if (!configured.empty())
        return configured.back() == '/' ? configured.substr(0, configured.size() - 1) : configured;
    const std::string host = request.header("Host");
    return "http://" + (host.empty() ? services.config.text("listen_host") : host);
}

UserIdentity& Call::user() {
    // A logic_error and not a Refusal: the client cannot cause this, only a route set up without
    // its sign-in step.
    if (!_user) throw std::logic_error("a user route ran without a signed-in user");
    return *_user;
}

std::int64_t Call::adminId() const {
    if (!_adminId) throw std::logic_error("an administrator route ran without an administrator");
    return *_adminId;
}

void Call::replyJson(int status, const Json& body) {
    response.status = status;
    // Without the replace handler, dump would throw on a string that is not valid UTF-8; this way
    // the bad bytes become U+FFFD.
    response.setContent(body.dump(-1, ' ', false, Json::error_handler_t::replace),
                        "application/json; charset=utf-8");
}

void Call::replyText(int status, const std::string& text) {
    response.status = status;
    response.setText(text);
}

void Call::replyShared(std::shared_ptr<const std::string> body, const std::string& contentType) {
    response.status = 200;
    response.contentType = contentType;
    response.sharedBody = std::move(body);
}

void Call::replyFile(std::shared_ptr<AnswerFile> file, const std::string& contentType) {
    response.status = 200;
    response.contentType = contentType;
    response.file = std::move(file);
}
