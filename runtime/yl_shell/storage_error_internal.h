// How the local back end words a failed file call, shared by its files.
#pragma once

#include <string>

#include "yl_core/dyn_string.h"

namespace yorla {

// `why` (when given) as "<what> <path>: <the error's text>".
void storage_explain(DynString* why, const char* what, const std::string& path, int error);

} // namespace yorla
