/*
 * Hands out connection slots as shared pointers whose deleter gives the slot back.
 */
#include "http/AddressSlots.h"

#include "security/AddressNetwork.h"

AddressSlots::AddressSlots(int capPerNetwork, std::set<std::string> unlimited)
    : _cap(capPerNetwork), _unlimited(std::move(unlimited)) {}

std::shared_ptr<void> AddressSlots::take(const std::string& address) {
    static int unlimitedSlot = 0;
    // Uncounted, but not null, since null means refusal.
    if (_unlimited.count(address)) return std::shared_ptr<void>(&unlimitedSlot, [](void*) {});
    const std::string network = AddressNetwork::of(address, 32);
    {
        std::lock_guard lock(_mutex);
        int& open = _open[network];
        if (open >= _cap) return nullptr;
        ++open;
    }
    // The deleter uses this object, which must outlive every slot.
    return std::shared_ptr<void>(this, [this, network](void*) { release(network); });
}

void AddressSlots::release(const std::string& network) {
    std::lock_guard lock(_mutex);
    // Networks without connections are dropped, so the map does not keep growing.
    if (--_open[network] == 0) _open.erase(network);
}
