/*
 * Reduces an address to the text of its network, so that neighbours give equal keys. IPv4-mapped
 * IPv6 addresses are unwrapped first and then masked like plain IPv4.
 */
#include "security/AddressNetwork.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <optional>

namespace AddressNetwork {

std::string of(const std::string& address, int ipv4PrefixBits) {
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(address, error);
    if (error) return address;
    std::optional<boost::asio::ip::address_v4> v4;
    if (parsed.is_v4())
        v4 = parsed.to_v4();
    else if (parsed.to_v6().is_v4_mapped())
        v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6());
    if (v4) {
        if (ipv4PrefixBits >= 32) return v4->to_string();
        const std::uint32_t mask = ipv4PrefixBits <= 0 ? 0 : ~std::uint32_t(0) << (32 - ipv4PrefixBits);
        return boost::asio::ip::address_v4(v4->to_uint() & mask).to_string() + "/" +
               std::to_string(ipv4PrefixBits);
    }
    auto bytes = parsed.to_v6().to_bytes();
    // Clears the lower 8 of the 16 bytes: 2001:db8:1:2:3::9 becomes 2001:db8:1:2::/64.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

} // namespace AddressNetwork
