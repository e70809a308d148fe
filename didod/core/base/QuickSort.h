#pragma once
// The renderer's serial in-place sort: quicksort on the middle record, the smaller part sorted by
// recursion and the larger by the loop (logarithmic stack), insertion sort at 32 records or fewer.
//
// `before(a, b)` is the order: true when a is placed before b. It need not be transitive (the
// tolerant point order is not): both partition scans are bounded by the part, so the sort always
// stays inside the records and ends; with a strict weak order the result is sorted. Not stable.

#include <cstdint>
#include <utility>

namespace hv::didod {

template <class T, class Before>
void quickSort(T* first, uint64_t count, Before before)
{
    while (count > 32) {
        std::swap(first[count / 2], first[0]);
        uint64_t i = 1, j = count - 1;
        for (;;) {
            while (j > 0 && before(first[0], first[j])) --j; // stops at the pivot at the latest
            while (i < j && before(first[i], first[0])) ++i; // never passes the right scan
            if (i >= j) break;
            std::swap(first[i], first[j]);
            ++i;
            --j;
        }
        std::swap(first[0], first[j]);
        uint64_t const left = j, right = count - j - 1;
        if (left < right) {
            quickSort(first, left, before);
            first += j + 1;
            count = right;
        } else {
            quickSort(first + j + 1, right, before);
            count = left;
        }
    }
    for (uint64_t k = 1; k < count; ++k) {
        T e = std::move(first[k]);
        uint64_t m = k;
        while (m > 0 && before(e, first[m - 1])) {
            first[m] = std::move(first[m - 1]);
            --m;
        }
        first[m] = std::move(e);
    }
}

// Sorts by the record type's own order (operator<).
template <class T>
void quickSort(T* first, uint64_t count)
{
    quickSort(first, count, [](T const& a, T const& b) { return a < b; });
}

} // namespace hv::didod
