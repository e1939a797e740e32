// Algorithms on raw contiguous arrays, the header-prefixed plain dynamic array
// on the system heap, and array storage reallocation through an allocator.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

// Elements are compared byte by byte; ranges are [begin, end).
int64_t ylArray_indexOf(const void* begin, const void* end, const void* value, uint64_t elementSize);
bool ylArray_contains(const void* begin, const void* end, const void* value, uint64_t elementSize);
// Removes [first, last) by moving the tail down; returns first.
void* ylArray_erase(void* begin, uint64_t* count, uint64_t elementSize, void* first, void* last);
// Removes `number` elements at `index`; returns the address of the element now at `index`.
void* ylArray_eraseIndex(void* begin, uint64_t* count, uint64_t elementSize, uint64_t index, uint64_t number);
// Both return the new count.
uint64_t ylArray_remove(void* begin, uint64_t count, const void* value, uint64_t elementSize);
uint64_t ylArray_removeUnordered(void* begin, uint64_t count, const void* value, uint64_t elementSize);

// A plain dynamic array is a pointer to its first element (null when empty); a
// 16-byte header of capacity and size, in elements, sits just before it. The
// element size is not stored: pass the same one every time.
uint64_t ylArray_dynSize(const void* array);
uint64_t ylArray_dynCapacity(const void* array);
// Null for a null array, which has no size field.
uint64_t* ylArray_dynSizePtr(void* array);
uint64_t ylArray_dynGrowCapacity(uint64_t capacity, uint64_t elementSize);
void* ylArray_dynGrow(void* array, uint64_t extra, uint64_t elementSize);
void* ylArray_dynReserve(void* array, uint64_t capacity, uint64_t elementSize);
// One-byte elements; the size is cut to the new capacity. 0 frees and returns null.
void* ylArray_dynChangeCapacity(void* array, uint64_t capacity);
void ylArray_dynFree(void* array);

void* ylArray_reallocateKeepContents(void* block, uint64_t oldSize, uint64_t newSize, uint64_t alignment,
                                     YlAllocator* allocator);
void* ylArray_reallocateLooseContents(void* block, uint64_t newSize, uint64_t alignment,
                                      YlAllocator* allocator);
