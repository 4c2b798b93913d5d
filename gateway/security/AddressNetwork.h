#pragma once

#include <string>

// The network a client address counts in, for limits that a client could
// otherwise dodge by changing its address within what it holds: an IPv6 address
// counts with the rest of its /64, which one subscriber usually holds whole;
// an IPv4 address (IPv4-mapped IPv6 addresses included) with the rest of its
// /ipv4PrefixBits, 32 for the address alone. Text that is no address counts
// on its own.
namespace AddressNetwork {

std::string of(const std::string& address, int ipv4PrefixBits);

} // namespace AddressNetwork
