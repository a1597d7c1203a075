# Precompiled headers. The test command builds the project six times over (default, two
# sanitizers, three other platforms), and most of each build is the standard library, GoogleTest
# and CLI11 parsed again for every source: a target parses them once instead.
option(VORN_PRECOMPILE_HEADERS "Precompile the headers that a target's sources share" ON)

set(VORN_STD_HEADERS
  <algorithm> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set>
  <sstream> <string> <thread> <unordered_map> <utility> <vector>)

# vorn_precompile(TARGET [HEADER...]): the standard headers above and HEADERs, once for TARGET.
function(vorn_precompile target)
  if(VORN_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE ${VORN_STD_HEADERS} ${ARGN})
  endif()
endfunction()
