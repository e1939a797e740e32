// A view of elements that live elsewhere: a pointer and a count. The view owns
// nothing and is valid as long as the elements are.
#pragma once

#include <cstddef>

namespace yorla {

template <class T> struct Span {
    T* data = nullptr;
    size_t count = 0;

    Span() = default;
    Span(T* data_, size_t count_) : data(data_), count(count_) {}
    // A view of const elements from one of mutable ones.
    template <class U> Span(const Span<U>& other) : data(other.data), count(other.count) {}

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // Unchecked.
    T& operator[](size_t index) const { return data[index]; }
    T* begin() const { return data; }
    T* end() const { return data + count; }
};

} // namespace yorla
