// Shared by the vertex files of this module only.
#pragma once

namespace yorla {

// Stops the program with "Invalid vertex attribute type".
[[noreturn]] void vertex_failInvalidType();

} // namespace yorla
