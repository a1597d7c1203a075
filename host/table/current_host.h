// The one way from a C slot of the function table to the host it serves. The slots carry no
// context (the table's layout is fixed), so this accessor is the host's only global; nothing
// outside table/ includes it.
#pragma once

namespace rh {

class Host;

namespace table {

// The current host. [any-thread]
Host& CurrentHost();

}  // namespace table
}  // namespace rh
