// Filling a host's service table, for every host the tests build.
#pragma once

#include "host/host_services.h"

// Puts a service of any signature into its slot: the table holds plain entry
// addresses, and the plug-in casts each back to the service's own signature.
template <typename Service>
inline void installService(HostServices* table, HostSlot slot, Service service)
{
    table->slot[slot] = reinterpret_cast<HostEntry>(service);
}
