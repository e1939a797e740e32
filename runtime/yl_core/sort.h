// The engine's quicksort over a pointer range with a less-than function.
#pragma once

#include <utility>

namespace yorla {

// Sorts [first, last) with the last element as pivot: the elements below it
// are swapped to the front in turn and the pivot follows them. Not stable.
// The smaller side recurses and the larger one loops, so sorted or nearly
// sorted input (quadratic in time with this pivot) cannot run the stack out.
template <class T, class Less> void sort_quick(T* first, T* last, Less less) {
    while (last - first > 1) {
        T pivot = last[-1];
        T* split = first;
        for (T* element = first; element != last - 1; ++element) {
            if (less(*element, pivot)) {
                std::swap(*element, *split);
                ++split;
            }
        }
        std::swap(*split, last[-1]);
        if (split - first < last - (split + 1)) {
            sort_quick(first, split, less);
            first = split + 1;
        } else {
            sort_quick(split + 1, last, less);
            last = split;
        }
    }
}

} // namespace yorla
