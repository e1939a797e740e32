// Chunk streams: sequences of chunks keyed by 64-bit name codes, holding plain
// values, record arrays, strings and blobs. A stream carries no schema and no
// chunk lengths: a reader makes the writer's calls in the writer's order, and
// the chunk identifiers are the only check. Every failure stops the program
// through the fatal handler; nothing is reported through results.
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_core/dyn_string.h"
#include "yl_core/s11n_types.h"
#include "yl_core/string_interner.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_typeinfo.h"

namespace yorla {

// An encoding: writes and reads values, strings and chunk boundaries on a
// stream. Tokens hold no state; one token may serve any number of streams and
// threads. Names label values in the text encodings (null or empty: a default
// label); the binary encoding ignores them.
class S11nToken {
public:
    virtual void readPOD(ByteSource& source, void* destination, uint64_t count,
                         const PODDescription& description) = 0;
    virtual void readStructs(ByteSource& source, void* destination, uint64_t count,
                             const YlTypeInfo& type) = 0;
    virtual void writePOD(ByteSink& sink, const void* records, uint64_t count,
                          const PODDescription& description, const char* name) = 0;
    virtual void writeStructs(ByteSink& sink, const void* records, uint64_t count, const YlTypeInfo& type,
                              const char* name) = 0;
    // Stores at most capacity - 1 characters and a NUL; a null buffer (or
    // capacity 0) skips the string. Returns the characters stored.
    virtual uint64_t readString(ByteSource& source, char* buffer, uint64_t capacity) = 0;
    // The hint (a capacity or the length) is passed along; encodings measure
    // the text themselves.
    virtual void writeString(ByteSink& sink, const char* text, uint32_t lengthHint, const char* name) = 0;
    // The marker is the low 32 bits of the stream position before the chunk start.
    virtual uint32_t readChunkStart(ByteSource& source, uint64_t& identifier) = 0;
    virtual void readChunkEnd(ByteSource& source, uint32_t marker) = 0;
    virtual uint32_t writeChunkStart(ByteSink& sink, uint64_t identifier) = 0;
    virtual void writeChunkEnd(ByteSink& sink, uint32_t marker) = 0;
    virtual ~S11nToken();
};

// Reads a chunk start and checks its identifier: another one stops the program
// with "Unexpected chunk type, expected=%s, actual=%s" (decoded names, the empty
// text for 0, "<invalid>" for a value that is no name code). Returns the marker.
uint32_t s11nChunkBegin(uint64_t expected, ByteSource& source, S11nToken& token);
uint32_t s11nChunkBegin(ByteSource& source, S11nToken& token, uint64_t expected);
uint32_t s11nChunkBegin(uint64_t identifier, ByteSink& sink, S11nToken& token);
void s11nChunkEnd(uint32_t marker, ByteSource& source, S11nToken& token);
// Stops with "Read error" when `count` values of at least `minimumBytes` each
// (in any encoding) cannot lie in the bytes left: a damaged count is refused
// before it is reserved.
void s11nRequireRoom(const ByteSource& source, uint64_t count, uint64_t minimumBytes);
void s11nChunkEnd(uint32_t marker, ByteSink& sink, S11nToken& token);

// count integers (or floats) of elementSize bytes, as records of one element.
void s11nIntArray(void* data, uint64_t count, uint64_t elementSize, bool isSigned, ByteSource& source,
                  S11nToken& token, const char* name);
void s11nIntArray(const void* data, uint64_t count, uint64_t elementSize, bool isSigned, ByteSink& sink,
                  S11nToken& token, const char* name);
void s11nIntArray(ByteSource& source, S11nToken& token, void* data, uint64_t count, uint64_t elementSize,
                  bool isSigned);
void s11nIntArray(ByteSink& sink, S11nToken& token, const void* data, uint64_t count, uint64_t elementSize,
                  bool isSigned, const char* name);
void s11nFloatArray(ByteSource& source, S11nToken& token, void* data, uint64_t count, uint64_t elementSize);
void s11nFloatArray(ByteSink& sink, S11nToken& token, const void* data, uint64_t count, uint64_t elementSize,
                    const char* name);

// One routine per data type serves both directions: saving when `sink` is
// set, loading otherwise. Built on the stack for one save or load; owns none
// of what it points to. One thread at a time.
struct S11n {
    enum Flags : uint32_t {
        NotEmpty = 1, // the string must not be empty
    };
    static constexpr uint64_t k_stringBufferSize = 1024;

    ByteSink* sink;
    ByteSource* source;
    S11nToken* token;
    StringInterner* interner; // receives every string loaded
    YlMutex* mutex;           // optional: every interning runs under it
    YlAllocator* allocator;   // blocks of loaded blobs (null: the default allocator)

    uint32_t chunk(uint64_t identifier) const;
    void chunkEnd(uint32_t marker) const;
    void intArray(void* data, uint64_t count, uint64_t elementSize, bool isSigned, const char* name) const;
    // Saving only.
    void intArray(const void* data, uint64_t count, uint64_t elementSize, bool isSigned,
                  const char* name) const;
    // The third argument has no effect.
    void podArray(void* data, uint64_t count, uint64_t unused, const PODDescription& description,
                  const char* name) const;
    // Saving writes *text (null: the empty text). Loading keeps at most 1023
    // characters, interned (under the mutex when set), into *text. With
    // NotEmpty an empty string stops with "Empty string '%s'" and the name.
    void string(const char** text, uint64_t maximumLength, const char* name, uint32_t flags) const;
    // Saving only; the text must not be null.
    void string(const char* const* text, uint64_t maximumLength, const char* name) const;
    // Loading reads at most capacity - 1 characters into the string; capacity
    // 0 skips the stored string and leaves the string empty.
    void string(DynString& text, uint64_t capacity, const char* name, uint32_t flags) const;
    // The size as a u32 "blobSize", then the bytes. Loading allocates the
    // block (the caller releases it through `allocator`); size 0 allocates
    // nothing and leaves *data as it was; a size beyond the bytes left in the
    // source stops with "Read error" before anything is allocated. 4 GiB or more stops saving with
    // "Blob too large (%llu bytes)".
    void rawBinaryBlob(const void** data, uint64_t* size, uint64_t alignment, const char* name) const;
    // As a blob, with "textSize" and the characters as signed bytes; loading
    // gives length + 1 bytes (alignment 16) ending in NUL.
    void textBlob(const char** text, uint64_t* length, const char* name) const;
};

} // namespace yorla
