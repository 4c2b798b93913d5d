#include "http/AddressSlots.h"

#include <boost/asio/ip/address.hpp>

AddressSlots::AddressSlots(int capPerNetwork, std::set<std::string> unlimited)
    : _cap(capPerNetwork), _unlimited(std::move(unlimited)) {}

std::string AddressSlots::networkOf(const std::string& address) {
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(address, error);
    if (error || parsed.is_v4()) return address;
    const auto v6 = parsed.to_v6();
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::shared_ptr<void> AddressSlots::take(const std::string& address) {
    static int unlimitedSlot = 0;
    if (_unlimited.count(address)) return std::shared_ptr<void>(&unlimitedSlot, [](void*) {});
    const std::string network = networkOf(address);
    {
        std::lock_guard lock(_mutex);
        int& open = _open[network];
        if (open >= _cap) return nullptr;
        ++open;
    }
    return std::shared_ptr<void>(this, [this, network](void*) { release(network); });
}

void AddressSlots::release(const std::string& network) {
    std::lock_guard lock(_mutex);
    if (--_open[network] == 0) _open.erase(network);
}
