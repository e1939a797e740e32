// The engine's quicksort over a pointer range with a less-than function.
#pragma once

#include <cstddef>
#include <utility>

namespace yorla {

namespace sort_detail {

// Below this many elements an insertion sort is faster than partitioning.
inline constexpr ptrdiff_t k_insertionLimit = 16;

template <class T, class Less> void insertion(T* first, T* last, Less& less) {
    for (T* i = first + 1; i < last; ++i) {
        T value = std::move(*i);
        T* j = i;
        for (; j > first && less(value, j[-1]); --j) {
            *j = std::move(j[-1]);
        }
        *j = std::move(value);
    }
}

template <class T, class Less> void siftDown(T* heap, ptrdiff_t count, ptrdiff_t at, Less& less) {
    for (;;) {
        ptrdiff_t child = 2 * at + 1;
        if (child >= count) {
            return;
        }
        if (child + 1 < count && less(heap[child], heap[child + 1])) {
            ++child;
        }
        if (!less(heap[at], heap[child])) {
            return;
        }
        std::swap(heap[at], heap[child]);
        at = child;
    }
}

template <class T, class Less> void heapSort(T* first, T* last, Less& less) {
    ptrdiff_t count = last - first;
    for (ptrdiff_t i = count / 2; i-- > 0;) {
        siftDown(first, count, i, less);
    }
    for (ptrdiff_t end = count - 1; end > 0; --end) {
        std::swap(first[0], first[end]);
        siftDown(first, end, 0, less);
    }
}

// Swaps the median of *a, *b and *c into *result, leaving the other elements
// where they are, so that ordered and reversed runs stay runs.
template <class T, class Less> void medianToFront(T* result, T* a, T* b, T* c, Less& less) {
    if (less(*a, *b)) {
        if (less(*b, *c)) {
            std::swap(*result, *b);
        } else if (less(*a, *c)) {
            std::swap(*result, *c);
        } else {
            std::swap(*result, *a);
        }
    } else if (less(*a, *c)) {
        std::swap(*result, *a);
    } else if (less(*b, *c)) {
        std::swap(*result, *c);
    } else {
        std::swap(*result, *b);
    }
}

// Two scans towards each other around the pivot at the front, each stopping
// at elements equal to it, so equal keys spread over both sides. Both scans
// are bounded by the range: a comparison that is not a strict order (NaN
// keys) cannot make them run off it. Returns the pivot's final place.
template <class T, class Less> T* partition(T* first, T* last, Less& less) {
    T* i = first;
    T* j = last;
    for (;;) {
        while (++i < last && less(*i, *first)) {
        }
        while (--j > first && less(*first, *j)) {
        }
        if (i >= j) {
            break;
        }
        std::swap(*i, *j);
    }
    std::swap(*first, *j);
    return j;
}

// Quicksort with `depth` partitions left before heap sort takes over.
template <class T, class Less> void introSort(T* first, T* last, Less& less, int depth) {
    while (last - first > k_insertionLimit) {
        if (depth-- == 0) {
            heapSort(first, last, less);
            return;
        }
        medianToFront(first, first + 1, first + (last - first) / 2, last - 1, less);
        T* split = partition(first, last, less);
        if (split - first < last - (split + 1)) {
            introSort(first, split, less, depth);
            first = split + 1;
        } else {
            introSort(split + 1, last, less, depth);
            last = split;
        }
    }
    if (last - first > 1) {
        insertion(first, last, less);
    }
}

} // namespace sort_detail

// Sorts [first, last) in O(n log n) comparisons on every input: quicksort with
// a median-of-three pivot, heap sort where the recursion grows deeper than 2 log2 n,
// insertion sort on short ranges. Not stable: elements the comparison calls
// equal may end in any order. The smaller side recurses, the larger one loops.
template <class T, class Less> void sort_quick(T* first, T* last, Less less) {
    int depth = 0;
    for (ptrdiff_t n = last - first; n > 1; n >>= 1) {
        depth += 2;
    }
    sort_detail::introSort(first, last, less, depth);
}

} // namespace yorla
