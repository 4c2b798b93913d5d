/*
 * Places orders with an Epay payment provider and checks the notices it sends back. create() signs
 * the order's parameters, posts them as a form and takes a payment link from the JSON answer;
 * verify() recomputes the signature over a received notice with the same sign() and key. Amounts
 * are whole cents inside and decimal yuan text on the wire, converted by yuan() and cents(). A
 * failed order is a PaymentError, while verify() returns nothing for a notice it rejects.
 */
#include "payments/EpayProvider.h"

#include "config/GatewayConfig.h"
#include "core/Json.h"
#include "core/Utf8.h"
#include "security/Crypto.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

bool EpayProvider::isConfigured(const GatewayConfig& config) {
    return !config.text("epay_api_url").empty() && !config.text("epay_merchant_id").empty() &&
           !config.text("epay_key").empty();
}

EpayProvider::EpayProvider(const GatewayConfig& config)
    : _apiUrl(config.text("epay_api_url")), _merchantId(config.text("epay_merchant_id")),
      _key(config.text("epay_key")), _notifyUrl(config.text("epay_notify_url")),
      _returnUrl(config.text("epay_return_url")), _type(config.text("epay_type")),
      _deadline(std::max<std::int64_t>(1, config.integer("epay_timeout_seconds"))) {
    // create() appends mapi.php straight to the path of this address, so it must end in a slash.
    if (!_apiUrl.empty() && _apiUrl.back() != '/') _apiUrl += '/';
}

// Joins the non-empty parameters as name=value with & and puts the key right behind, without a
// separator: a=1 and b=2 with key K hash a=1&b=2K. sign and sign_type are left out, so verify()
// can pass a notice as received.
std::string EpayProvider::sign(const Params& params, const std::string& key) {
    std::string text;
    for (const auto& [name, value] : params) { // std::map: sorted by name
        if (name == "sign" || name == "sign_type" || value.empty()) continue;
        if (!text.empty()) text += '&';
        text += name + "=" + value;
    }
    text += key;
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Pads the cents to two digits: 1205 gives 12.05 and 7 gives 0.07. The amount must not be
// negative.
std::string EpayProvider::yuan(std::int64_t cents) {
    const std::string fraction = std::to_string(cents % 100);
    return std::to_string(cents / 100) + "." + (fraction.size() == 1 ? "0" + fraction : fraction);
}

// 12.5 becomes 1250 and 12 becomes 1200, padded with zeros as text so that no floating point
// rounds. Nine digits before the point keep the product far inside 64 bits; a sign or a third
// decimal is rejected.
std::optional<std::int64_t> EpayProvider::cents(const std::string& yuan) {
    static const std::regex amount(R"(^(\d{1,9})(?:\.(\d{1,2}))?$)");
    std::smatch parts;
    if (!std::regex_match(yuan, parts, amount)) return std::nullopt;
    std::string fraction = parts[2].str();
    while (fraction.size() < 2)
        fraction += '0';
    return std::stoll(parts[1].str()) * 100 + std::stoll(fraction);
}

EpayProvider::Link EpayProvider::create(const Order& order) const {
    Params params{{"pid", _merchantId},
                  {"type", _type},
                  {"out_trade_no", order.orderId},
                  {"notify_url", _notifyUrl},
                  {"return_url", _returnUrl},
                  {"name", Utf8::prefix(order.name, 127)},
                  {"money", yuan(order.amountCents)},
                  {"clientip", order.clientIp}};
    params["sign"] = sign(params, _key);
    params["sign_type"] = "MD5";

    const QUrl api(QString::fromStdString(_apiUrl));
    httplib::Client client(api.toString(QUrl::RemovePath | QUrl::RemoveQuery).toStdString());
    client.set_connection_timeout(_deadline);
    client.set_read_timeout(_deadline);
    client.set_write_timeout(_deadline);
    httplib::Params form(params.begin(), params.end());
    // The timeouts above bound each read and write; a provider that trickles its
    // answer is cut off at the deadline, so that it holds a payment worker no
    // longer.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers an answer that came before this wait began. stop() makes the
        // pending Post return without a result, which becomes a PaymentError below.
        if (!finished.wait_for(lock, _deadline, [&] { return done; })) client.stop();
    });
    const auto result = client.Post((api.path().toStdString() + "mapi.php").c_str(), form);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    if (!result) throw PaymentError("payment provider unreachable: " + httplib::to_string(result.error()));
    if (result->status != 200)
        throw PaymentError("payment provider answered HTTP " + std::to_string(result->status));
    const Json answer = Json::parse(result->body, nullptr, false);
    if (!answer.is_object()) throw PaymentError("payment provider answered no JSON object");
    const auto code = answer.find("code");
    if (code == answer.end() || !(*code == 1 || *code == "1"))
        throw PaymentError("payment provider refused the order");
    Link link;
    // The first non-empty string in this order wins.
    for (const char* key : {"qrcode", "payurl", "urlscheme"}) {
        const auto found = answer.find(key);
        if (found != answer.end() && found->is_string() && !found->get<std::string>().empty()) {
            link.payText = found->get<std::string>();
            break;
        }
    }
    if (link.payText.empty()) throw PaymentError("payment provider answered no payment link");
    const auto tradeNo = answer.find("trade_no");
    if (tradeNo != answer.end())
        link.tradeNo = tradeNo->is_string() ? tradeNo->get<std::string>() : tradeNo->dump();
    return link;
}

std::optional<EpayProvider::Notice> EpayProvider::verify(const Params& params) const {
    auto value = [&](const char* name) {
        const auto found = params.find(name);
        return found == params.end() ? std::string() : found->second;
    };
    if (!Crypto::constantTimeEquals(value("pid"), _merchantId)) return std::nullopt;
    if (!Crypto::constantTimeEquals(value("sign"), sign(params, _key))) return std::nullopt;
    const auto amount = cents(value("money"));
    if (!amount) return std::nullopt;
    // A notice with a matching signature is returned even when its status is not TRADE_SUCCESS;
    // the last field tells which it is. The amount is not compared with the order here, so that is
    // left to the caller.
    return Notice{value("out_trade_no"), value("trade_no"), *amount,
                  value("trade_status") == "TRADE_SUCCESS"};
}
