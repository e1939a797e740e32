// The bytes of a view or an owned string as a std::string, for comparisons.
#pragma once

#include <string>

#include "yl_core/dyn_string.h"
#include "yl_core/string_view.h"

inline std::string str(yorla::StringView view) {
    return std::string(view.data, view.size);
}

inline std::string str(const yorla::DynString& string) {
    return std::string(string.data, string.length);
}
