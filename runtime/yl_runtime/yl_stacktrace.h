// Call stacks: capture, symbolisation, text forms, logging, and a compact
// cache that stores each distinct stack once.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"

// Written at the base of every coroutine stack; captures end there.
constexpr uint64_t k_stacktraceEndMarker = 0xdeaddeaddeaddeadull;

struct YlStackFrame {
    uint64_t address;
    uint32_t line; // 0 when unknown
    char function[128];
    char file[132];
};

// Index entries (8 bytes: u16 hash, u16 count, u32 offset) grow down from the
// block's end; return addresses grow up from its start.
struct YlStacktraceCache {
    uint8_t* base;
    uint64_t size;
    uint32_t count;
    uint8_t* indexCursor;
    uint8_t* framesStart;
    uint8_t* framesCursor;
};

extern YlMutex ylStacktrace_symbolizeMutex;

uint32_t ylStacktrace_capture(void** output, uint32_t max, uint32_t skip, uint32_t* hash);
uint32_t ylStacktrace_hash(void* const* addresses, uint32_t count);
void ylStacktrace_postCapture(void* const* addresses, uint32_t* count);
void ylStacktrace_preCapture();
void ylStacktrace_preSymbolize();
void ylStacktrace_postSymbolize();
void ylStacktrace_init();
void ylStacktrace_shut();

uint32_t ylStacktrace_symbolize(void* const* addresses, YlStackFrame* frames, uint32_t count);
void ylStacktrace_initFrame(YlStackFrame* frame, uint64_t address, const char* function, const char* file,
                            uint32_t line);
bool ylParse_macStackFrame(const char* text, YlStackFrame* frame);

int ylStacktrace_frameToString(const YlStackFrame* frame, char* output, int size);
int ylStacktrace_stringLength(const YlStackFrame* frames, int count);
int ylStacktrace_toString(const YlStackFrame* frames, int count, char* output, int size);

void ylStacktrace_log(YlLogLevel level, void* const* addresses, uint32_t count, uint32_t max);
void ylStacktrace_print(uint32_t skip);
void ylStacktrace_printFrames(void* const* addresses, uint32_t count);

void ylStacktrace_initCache(YlStacktraceCache* cache, void* block, uint64_t size);
int32_t ylStacktrace_captureWithCache(YlStacktraceCache* cache, uint32_t max, uint32_t skip);
void* const* ylStacktrace_getFromCache(const YlStacktraceCache* cache, int32_t identifier, uint32_t* count);

// Runtime-internal, shared with the crash handler; none of these allocates or
// takes a lock of ours (symbolizeAddress only with inSignalHandler set).
// Return addresses from the unwinder, starting with this function's own frame.
int stacktrace_backtrace(void** buffer, int max);
// A return address is looked up one byte back so that it names the calling function.
void stacktrace_symbolizeAddress(void* address, YlStackFrame* frame, bool isReturnAddress,
                                 bool inSignalHandler);
// The log line of a frame, "%lx: %s(%s:%d)", NUL-terminated; returns its length.
int stacktrace_formatLogLine(const YlStackFrame* frame, char* output, int size);
