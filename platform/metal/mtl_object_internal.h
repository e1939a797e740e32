// Private to the layer: its diagnostics, object serial numbers, and the cast
// from a public class to the private one behind it.
#pragma once

#include <cstdint>
#include <type_traits>

namespace mtl::detail {

// printf-style text to the message handler.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

uint64_t nextSerial();

// The private class behind each public one, named by a specialisation next to
// it; `impl` casts down to it, keeping const.
template <class Public> struct ImplOf;

template <class Public> auto* impl(Public* object) {
    using Impl = typename ImplOf<std::remove_const_t<Public>>::type;
    if constexpr (std::is_const_v<Public>) {
        return static_cast<const Impl*>(object);
    } else {
        return static_cast<Impl*>(object);
    }
}

} // namespace mtl::detail
