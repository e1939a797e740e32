/*
 * Gives data types one set of calls for saving and loading, and leaves the encoding to a token.
 * The S11n methods choose the direction by whether a sink is set, then call the token directly or
 * through the free functions, which wrap integers and floats as one-element records. Chunk starts
 * return a marker that has to be handed to the matching chunk end. Loading adds checks that saving
 * does not need: chunk identifiers are compared, and blob sizes are measured against the bytes
 * left before memory is requested.
 */
#include "yl_core/s11n.h"

#include <cstring>

#include "yl_core/exception.h"
#include "yl_core/stream_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// The token's only virtual function that is not pure. Under the Itanium C++ ABI, defining it here
// places the class's virtual table in this unit.
S11nToken::~S11nToken() = default;

// The decoded name of a chunk identifier for messages: empty for 0.
static void chunkName(uint64_t identifier, char (&buffer)[16]) {
    // Tested first, so that a damaged identifier gives a fixed text and is not decoded. Both
    // results go into the caller's 16 bytes.
    if (ylHash_cc12IsValidHash(identifier)) {
        ylHash_cc12Decode(identifier, buffer, sizeof(buffer));
    } else {
        strcpy(buffer, "<invalid>");
    }
}

uint32_t s11nChunkBegin(uint64_t expected, ByteSource& source, S11nToken& token) {
    uint64_t found = 0;
    uint32_t marker = token.readChunkStart(source, found);
    if (found != expected) {
        char expectedName[16], foundName[16];
        chunkName(expected, expectedName);
        chunkName(found, foundName);
        // The exception is not thrown; it only formats the message. The text is then passed as an
        // argument to "%s", so a percent sign in it is not taken for a format.
        Exception exception("Unexpected chunk type, expected=%s, actual=%s", expectedName, foundName);
        ylErr_callDataErrorHandler("%s", exception.message);
    }
    return marker;
}

uint32_t s11nChunkBegin(ByteSource& source, S11nToken& token, uint64_t expected) {
    return s11nChunkBegin(expected, source, token);
}

// Saving has nothing to compare, so the identifier goes to the token unchecked.
uint32_t s11nChunkBegin(uint64_t identifier, ByteSink& sink, S11nToken& token) {
    return token.writeChunkStart(sink, identifier);
}

void s11nRequireRoom(const ByteSource& source, uint64_t count, uint64_t minimumBytes) {
    int64_t left = source.size() - source.position;
    // Dividing the bytes left avoids the overflow that count * minimumBytes could have. With 100
    // bytes left and a minimum of 8, a count of 12 passes and 13 stops. minimumBytes must not be
    // 0.
    if (left < 0 || count > uint64_t(left) / minimumBytes) {
        ylErr_callDataErrorHandler("Read error");
    }
}

void s11nChunkEnd(uint32_t marker, ByteSource& source, S11nToken& token) {
    token.readChunkEnd(source, marker);
}

void s11nChunkEnd(uint32_t marker, ByteSink& sink, S11nToken& token) {
    token.writeChunkEnd(sink, marker);
}

static PODElement valueElement(uint8_t type, uint64_t elementSize) {
    // The element holds its width in bits, so 4 bytes become 32. The width is a u8, so elementSize
    // must stay below 32: 8 * 32 = 256 would turn into 0.
    return PODElement{1, type, static_cast<uint8_t>(8 * elementSize)};
}

static PODElement intElement(uint64_t elementSize, bool isSigned) {
    return valueElement(isSigned ? PODElement::Signed : PODElement::Unsigned, elementSize);
}

// The name is ignored, because reading follows the order of the calls and not the labels.
void s11nIntArray(void* data, uint64_t count, uint64_t elementSize, bool isSigned, ByteSource& source,
                  S11nToken& token, const char*) {
    // The description points at this local element, so it is valid only during the call.
    PODElement element = intElement(elementSize, isSigned);
    token.readPOD(source, data, count, PODDescription{1, &element});
}

void s11nIntArray(const void* data, uint64_t count, uint64_t elementSize, bool isSigned, ByteSink& sink,
                  S11nToken& token, const char* name) {
    PODElement element = intElement(elementSize, isSigned);
    token.writePOD(sink, data, count, PODDescription{1, &element}, name);
}

void s11nIntArray(ByteSource& source, S11nToken& token, void* data, uint64_t count, uint64_t elementSize,
                  bool isSigned) {
    s11nIntArray(data, count, elementSize, isSigned, source, token, nullptr);
}

void s11nIntArray(ByteSink& sink, S11nToken& token, const void* data, uint64_t count, uint64_t elementSize,
                  bool isSigned, const char* name) {
    s11nIntArray(data, count, elementSize, isSigned, sink, token, name);
}

void s11nFloatArray(ByteSource& source, S11nToken& token, void* data, uint64_t count, uint64_t elementSize) {
    PODElement element = valueElement(PODElement::Float, elementSize);
    token.readPOD(source, data, count, PODDescription{1, &element});
}

void s11nFloatArray(ByteSink& sink, S11nToken& token, const void* data, uint64_t count, uint64_t elementSize,
                    const char* name) {
    PODElement element = valueElement(PODElement::Float, elementSize);
    token.writePOD(sink, data, count, PODDescription{1, &element}, name);
}

// The sink decides: if both streams are set, the call saves. Loading goes through s11nChunkBegin,
// which adds the identifier check that the token itself leaves to its caller.
uint32_t S11n::chunk(uint64_t identifier) const {
    if (sink) {
        return token->writeChunkStart(*sink, identifier);
    }
    return s11nChunkBegin(identifier, *source, *token);
}

void S11n::chunkEnd(uint32_t marker) const {
    if (sink) {
        token->writeChunkEnd(*sink, marker);
    } else {
        token->readChunkEnd(*source, marker);
    }
}

void S11n::intArray(void* data, uint64_t count, uint64_t elementSize, bool isSigned, const char* name) const {
    if (sink) {
        s11nIntArray(static_cast<const void*>(data), count, elementSize, isSigned, *sink, *token, name);
    } else {
        s11nIntArray(data, count, elementSize, isSigned, *source, *token, name);
    }
}

[[noreturn]] static void readOnlyForLoading(const char* name) {
    // A null pointer for "%s" is undefined in C formatting, so a missing name is passed as an
    // empty text.
    ylErr_callFatalHandler("", 0, "Read-only value '%s' cannot be loaded", name ? name : "");
}

// Takes part in the shared save and load routines, but constant data cannot receive a value, so a
// load ends here with the name in the message.
void S11n::intArray(const void* data, uint64_t count, uint64_t elementSize, bool isSigned,
                    const char* name) const {
    if (!sink) {
        readOnlyForLoading(name);
    }
    s11nIntArray(data, count, elementSize, isSigned, *sink, *token, name);
}

// The record layout comes from the description alone. The name is used only when saving.
void S11n::podArray(void* data, uint64_t count, uint64_t, const PODDescription& description,
                    const char* name) const {
    if (sink) {
        token->writePOD(*sink, data, count, description, name);
    } else {
        token->readPOD(*source, data, count, description);
    }
}

// For saving only, where an empty string is the program's own mistake and goes to the fatal
// handler. An empty string found while loading goes to the data error handler instead.
[[noreturn]] static void emptyString(const char* name) {
    ylErr_callFatalHandler("", 0, "Empty string '%s'", name ? name : "");
}

// maximumLength only serves as the hint for writing. It does not shorten the text being saved, and
// loading ignores it: there the limit is the local buffer.
void S11n::string(const char** text, uint64_t maximumLength, const char* name, uint32_t flags) const {
    if (sink) {
        const char* value = *text ? *text : "";
        if ((flags & NotEmpty) && value[0] == 0) {
            emptyString(name);
        }
        token->writeString(*sink, value, static_cast<uint32_t>(maximumLength), name);
        return;
    }
    char buffer[k_stringBufferSize];
    uint64_t n = token->readString(*source, buffer, sizeof(buffer));
    // Checked before interning, so a refused string does not enter the interner.
    if ((flags & NotEmpty) && n == 0) {
        ylErr_callDataErrorHandler("Empty string '%s'", name ? name : "");
    }
    // The lock covers just the interner, which other loads may share; reading the stream stays
    // outside it. The local buffer ends with this call, so the caller gets the interner's pointer.
    if (mutex) {
        ylMutex_lock(mutex);
    }
    *text = interner->intern(buffer, n);
    if (mutex) {
        ylMutex_unlock(mutex);
    }
}

void S11n::string(const char* const* text, uint64_t maximumLength, const char* name) const {
    if (!sink) {
        readOnlyForLoading(name);
    }
    // Unlike the overload above, a null text is not replaced by an empty one here.
    token->writeString(*sink, *text, static_cast<uint32_t>(maximumLength), name);
}

void S11n::string(DynString& text, uint64_t capacity, const char* name, uint32_t flags) const {
    if (sink) {
        if ((flags & NotEmpty) && text.length == 0) {
            emptyString(name);
        }
        token->writeString(*sink, text.data, static_cast<uint32_t>(text.length), name);
        return;
    }
    // The string is first enlarged so that the token can write into it, then cut to what was read.
    // With capacity 64 and a stored "abc", it goes to 64 and then to 3.
    ylString_resize(&text, capacity);
    uint64_t n = token->readString(*source, text.data, capacity);
    if ((flags & NotEmpty) && n == 0) {
        ylErr_callDataErrorHandler("Empty string '%s'", name ? name : "");
    }
    ylString_resize(&text, n);
}

// The stored size is a u32, so 4294967295 bytes is the largest blob.
static const uint64_t k_maxBlobSize = UINT32_MAX;

// Saving: the size as a u32 under sizeName, then the bytes as one element
// type; returns null. Loading: returns the new block of size + extra bytes
// (the extra byte holds a NUL), or null for size 0.
static void* blob(const S11n& s11n, const void* bytes, uint64_t* size, uint64_t extra, uint64_t alignment,
                  uint8_t byteType, const char* sizeName, const char* name) {
    PODElement byteElement{1, byteType, 8};
    PODDescription description{1, &byteElement};
    if (s11n.sink) {
        // Has to come before the cast: a size of 4294967296 + 5 would otherwise be stored as 5.
        if (*size > k_maxBlobSize) {
            ylErr_callFatalHandler("", 0, "Blob too large (%llu bytes)",
                                   static_cast<unsigned long long>(*size));
        }
        uint32_t size32 = static_cast<uint32_t>(*size);
        s11nIntArray(&size32, 1, 4, false, *s11n.sink, *s11n.token, sizeName);
        // For size 0 only the size is written, and loading stops after it in the same way. Both
        // sides must agree, or all later reads would be shifted.
        if (*size != 0) {
            s11n.token->writePOD(*s11n.sink, bytes, *size, description, name);
        }
        return nullptr;
    }
    uint32_t size32 = 0;
    s11nIntArray(&size32, 1, 4, false, *s11n.source, *s11n.token, sizeName);
    *size = size32;
    if (size32 == 0) {
        return nullptr;
    }
    // Every encoding stores a byte in at least one byte: a size the source
    // cannot hold stops as its read would, before the block is asked for.
    const ByteSource& source = *s11n.source;
    if (source.position < 0 || int64_t(size32) > source.size() - source.position) {
        streamDataError("Read error");
    }
    YlAllocator* allocator = s11n.allocator ? s11n.allocator : ylMemory_defaultAllocator();
    // The sum is 64-bit, so even the largest size plus the extra byte does not overflow.
    void* block = ylAllocator_alloc(allocator, *size + extra, alignment);
    if (!block) {
        ylMemory_outOfMemory(*size);
    }
    s11n.token->readPOD(*s11n.source, block, *size, description);
    if (extra) {
        // The terminator is not in the stream and not counted in *size; it fills the extra byte.
        static_cast<char*>(block)[*size] = 0;
    }
    return block;
}

void S11n::rawBinaryBlob(const void** data, uint64_t* size, uint64_t alignment, const char* name) const {
    // *data is read only when saving, so a loading caller may leave it unset. If the stored size
    // is 0 it stays that way, so such a caller must look at *size first.
    void* block =
        blob(*this, sink ? *data : nullptr, size, 0, alignment, PODElement::Unsigned, "blobSize", name);
    if (block) {
        *data = block;
    }
}

void S11n::textBlob(const char** text, uint64_t* length, const char* name) const {
    // The 1 asks for the terminator byte. As blob returns null for length 0, an empty text gets no
    // block and no NUL: *text keeps the value it had before the call.
    void* block = blob(*this, sink ? *text : nullptr, length, 1, 16, PODElement::Signed, "textSize", name);
    if (block) {
        *text = static_cast<const char*>(block);
    }
}

} // namespace yorla
