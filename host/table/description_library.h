// The table of the host's description library plug-in (LIBRARY_DESCRIPTION).
#pragma once

#include "c4d_host.h"

namespace rh::table {

const HDescriptionLibrary* DescriptionLibraryTable();

}  // namespace rh::table
