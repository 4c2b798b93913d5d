#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

class GatewayConfig;

class PaymentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A payment provider of the 易支付 kind: orders are created by a signed
// server-side POST to <api>mapi.php; the provider reports payments by calling our
// notification address with signed parameters. Signature: MD5 of the sorted
// non-empty parameters (without sign and sign_type) joined as k=v with & and
// followed directly by the merchant key.
class EpayProvider {
  public:
    struct Order {
        std::string orderId;
        std::string name;
        std::int64_t amountCents = 0;
        std::string clientIp;
    };
    struct Link {
        std::string payText; // the link the payer's app opens, shown as QR code
        std::string tradeNo;
    };
    struct Notice {
        std::string orderId;
        std::string tradeNo;
        std::int64_t amountCents = 0;
        bool paid = false; // trade_status TRADE_SUCCESS
    };

    using Params = std::map<std::string, std::string>;

    static bool isConfigured(const GatewayConfig& config);
    explicit EpayProvider(const GatewayConfig& config);

    // Creates the order at the provider, within deadline() in all. Throws
    // PaymentError.
    Link create(const Order& order) const;
    std::chrono::seconds deadline() const { return _deadline; }
    // Checks merchant and signature of a notification; nothing when they fail or
    // the amount is not money.
    std::optional<Notice> verify(const Params& params) const;

    static std::string sign(const Params& params, const std::string& key);
    // "9.90" for 990; "10.00" for 1000.
    static std::string yuan(std::int64_t cents);
    // 990 for "9.90" or "9.9"; nothing for anything that is not an amount.
    static std::optional<std::int64_t> cents(const std::string& yuan);

  private:
    std::string _apiUrl;
    std::string _merchantId;
    std::string _key;
    std::string _notifyUrl;
    std::string _returnUrl;
    std::string _type;
    std::chrono::seconds _deadline;
};
