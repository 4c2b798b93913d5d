#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// Counts the open connections of each client network and refuses one past the
// cap: an IPv4 address is its own network, an IPv6 address counts with the
// rest of its /64, which one subscriber usually holds whole. Addresses of
// trusted proxies carry many clients and are not counted.
class AddressSlots {
  public:
    AddressSlots(int capPerNetwork, std::set<std::string> unlimited);

    // A slot held as long as the connection is open; nothing past the cap.
    std::shared_ptr<void> take(const std::string& address);

  private:
    void release(const std::string& network);

    int _cap;
    std::set<std::string> _unlimited;
    std::mutex _mutex;
    std::map<std::string, int> _open;
};
