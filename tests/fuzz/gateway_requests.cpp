// Feeds one input to the gateway's request readers three ways: as a JSON body
// through the typed field reads of Call, as a query string through the signed
// address and payment notice checks, and as a plain text through the number,
// money and object key rules. Besides crashes it stops on a broken rule: a
// key that leaves the object folder, a forged signature taken, a file key the
// gateway made that its own checks refuse.
#include "config/GatewayConfig.h"
#include "core/Money.h"
#include "core/WholeNumber.h"
#include "http/Call.h"
#include "http/GatewayServices.h"
#include "http/Refusal.h"
#include "http/RequestTarget.h"
#include "objectstore/LocalObjectStore.h"
#include "objectstore/ObjectKeys.h"
#include "payments/EpayProvider.h"
#include "routes/AdminFields.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void require(bool rule, const char* what) {
    if (!rule) {
        std::fprintf(stderr, "broken rule: %s\n", what);
        std::abort();
    }
}

struct Fixture {
    Fixture() {
        config.set("data_dir", dataDir.path().toStdString());
        config.set("epay_api_url", "http://127.0.0.1:9/");
        config.set("epay_merchant_id", "1001");
        config.set("epay_key", "merchant-key");
        services = std::make_unique<GatewayServices>(config, "fuzz-signing-key");
    }
    QTemporaryDir dataDir;
    GatewayConfig config;
    std::unique_ptr<GatewayServices> services;
    LocalObjectStore objects{QDir::tempPath().toStdString() + "/pelko-fuzz-objects", "signing-key"};
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The body fields the routes read, each through the reader they use.
const char* const fieldNames[] = {"username", "password", "pack_id",   "file_index",     "plan_id",
                                  "kind",     "price",    "order_id",  "code",           "ticket_id",
                                  "subject",  "detail",   "published", "member_included"};

template <typename Read> void tolerateRefusal(Read read) {
    try {
        read();
    } catch (const Refusal& refusal) {
        require(refusal.status >= 400 && refusal.status < 500, "a body field refused with a non-4xx status");
    }
}

void readBody(const std::string& input) {
    HttpRequest request;
    request.body = input;
    HttpAnswer response;
    Call call(request, response, *fixture().services);
    try {
        call.body();
    } catch (const Refusal& refusal) {
        require(refusal.status == 400, "an unreadable body refused with another status than 400");
        return;
    }
    std::vector<std::string> keys(std::begin(fieldNames), std::end(fieldNames));
    for (const auto& [key, value] : call.body().items())
        keys.push_back(key);
    for (const std::string& key : keys) {
        tolerateRefusal([&] { call.text(key); });
        tolerateRefusal([&] { call.optionalText(key); });
        tolerateRefusal([&] { call.integer(key); });
        tolerateRefusal([&] { wholeNumber(call.identifier(key)); });
        tolerateRefusal([&] { requiredTrimmed(call, key, "空"); });
        tolerateRefusal([&] { flagField(call, key, false); });
        tolerateRefusal([&] { optionalInteger(call, key); });
    }
    for (const auto& [key, value] : call.body().items()) {
        const auto cents = Money::centsFromYuan(value);
        require(!cents || (*cents >= 0 && *cents <= 10000000000), "a price outside the accepted range");
        if (value.is_number_integer() && cents)
            require(*cents == value.get<std::int64_t>() * 100, "whole yuan");
    }
}

// A key is taken only when the file it names stays inside the object folder.
void checkKey(const std::string& key) {
    const auto path = fixture().objects.pathOf(key);
    if (!path) return;
    const std::string root = QDir::tempPath().toStdString() + "/pelko-fuzz-objects/";
    const std::string cleaned = QDir::cleanPath(QString::fromStdString(*path)).toStdString();
    require(cleaned.rfind(root, 0) == 0 && cleaned.size() > root.size(), "an object key leaves its folder");
    require(key.find('\0') == std::string::npos && key.find('\\') == std::string::npos,
            "an object key with NUL or backslash");
}

void readQuery(const std::string& input) {
    const auto query = RequestTarget::formFields(input);
    auto value = [&](const char* name) {
        const auto found = query.find(name);
        return found == query.end() ? std::string() : found->second;
    };
    const std::string key = value("key");
    checkKey(key);
    require(!fixture().objects.verify("GET", key, value("expires"), value("signature")),
            "a signed address taken without a genuine signature");
    require(!fixture().objects.verifyUpload(key, value("expires"), value("length"), value("signature")),
            "an upload address taken without a genuine signature");

    EpayProvider::Params params;
    for (const auto& [name, text] : query)
        params[name] = text;
    const auto notice = fixture().services->payments->verify(params);
    require(!notice || params["sign"] == EpayProvider::sign(params, "merchant-key"),
            "a payment notice taken without the merchant's signature");
}

void readText(const std::string& input) {
    if (const auto number = wholeNumber(input))
        require(wholeNumber(std::to_string(*number)) == number, "a whole number that does not read back");
    if (const auto cents = EpayProvider::cents(input))
        require(EpayProvider::cents(EpayProvider::yuan(*cents)) == cents,
                "an amount that does not read back");
    checkKey(input);
    ObjectKeys::isImage(input);

    // Whatever name an upload brings, the key made of it passes the gateway's own checks,
    // and its signed address verifies as the object route reads it.
    const std::string packId = ObjectKeys::isPlainPackId(input) ? input : "pack-1";
    const std::string made = ObjectKeys::packFile(packId, ObjectKeys::newBatch(), 7, input);
    require(ObjectKeys::isPackFile(packId, made), "a made file key refused by isPackFile");
    require(fixture().objects.pathOf(made).has_value(), "a made file key refused by the object folder");
    const std::string address = fixture().objects.presign("GET", made, 60, "http://127.0.0.1");
    const auto target = RequestTarget::parse(address.substr(std::string("http://127.0.0.1").size()));
    require(target.has_value(), "a signed address the gateway cannot read");
    const auto& signedQuery = target->params;
    require(fixture().objects.verify("GET", target->path.substr(std::string("/objects/").size()),
                                     signedQuery.find("expires")->second,
                                     signedQuery.find("signature")->second),
            "a genuine signed address refused");
    require(!fixture().objects.verify("GET", made + "x", signedQuery.find("expires")->second,
                                      signedQuery.find("signature")->second),
            "a signed address taken for another key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    readBody(input);
    readQuery(input);
    readText(input);
    return 0;
}
