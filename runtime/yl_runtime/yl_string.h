// Growable NUL-terminated strings: a plain record that starts in a 16-byte
// buffer inside itself and moves to a block from its allocator when it grows.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "yl_runtime/yl_allocator.h"

// Must not be copied bytewise while `data` points at `inlineBuffer`.
struct YlString {
    char* data;        // null, inlineBuffer, or a block from the allocator
    uint64_t capacity; // bytes at data, the NUL's included
    uint64_t length;
    YlAllocator* allocator; // null: the default allocator at the first growth
    char inlineBuffer[16];
};

void ylString_init(YlString* string, uint64_t capacity, YlAllocator* allocator);
void ylString_dispose(YlString* string);
bool ylString_ownsData(const YlString* string);
// The caller releases the block through the same allocator.
char* ylString_release(YlString* string);
void ylString_reserve(YlString* string, uint64_t capacity);
void ylString_resize(YlString* string, uint64_t length);
void ylString_resizeFill(YlString* string, uint64_t length, char fill);
bool ylString_isEmpty(const YlString* string);
// Ranges: a null end means "to the NUL".
bool ylString_equals(const YlString* string, const char* begin, const char* end);
uint64_t ylString_capacityRemaining(const YlString* string);
void ylString_clear(YlString* string);
void ylString_assign(YlString* string, const char* begin, const char* end);
void ylString_append(YlString* string, const char* begin, const char* end);
uint64_t ylString_appendTruncate(YlString* string, const char* begin, const char* end);
void ylString_appendIfNotEmpty(YlString* string, const char* begin, const char* end);
void ylString_prepend(YlString* string, const char* begin, const char* end);
uint64_t ylString_copy(const YlString* string, char* destination, uint64_t n);
uint64_t ylString_copyRange(const YlString* string, char* destination, uint64_t n, uint64_t count,
                            uint64_t position);
int ylString_format(YlString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int ylString_formatVarArgs(YlString* string, const char* format, va_list args);
int ylString_formatTruncate(YlString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int ylString_formatTruncateVarArgs(YlString* string, const char* format, va_list args);
int ylString_compare(const YlString* string, const char* text);
