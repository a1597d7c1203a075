// The one way from a C slot of the function table to the host it serves. The slots carry no
// context (the table's layout is fixed), so this accessor is the host's only global; nothing
// outside table/ includes it.
#pragma once

#include <atomic>

namespace rh {

class Host;

namespace table {

namespace detail {
extern std::atomic<Host*> current_host;
[[noreturn]] void NoCurrentHost();
}  // namespace detail

// The current host. [any-thread] Inline: slots called on every sample reach it.
inline Host& CurrentHost() {
    Host* host = detail::current_host.load(std::memory_order_acquire);
    if (!host) detail::NoCurrentHost();
    return *host;
}

}  // namespace table
}  // namespace rh
