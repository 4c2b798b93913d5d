#include "core/Store.h"

// Loads whose cloud behaviour arrives with their own areas. Until then they answer as in
// local mode: nothing changes and no request is sent.
QCoro::Task<> Store::loadTickets() { co_return; }
