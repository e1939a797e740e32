#include "yl_core/string_interner_s11n.h"

#include "yl_runtime/yl_memory.h"

namespace yorla {

static const PODElement k_countElement{1, PODElement::Unsigned, 32};
static const PODDescription k_countDescription{1, &k_countElement};

// A hole is written as the empty text, which loads as a hole once the empty
// text is interned. Before the interner's own empty text that would take the
// empty text's index, so there a hole repeats the latest text written (also a
// duplicate on loading); only holes with no such text before them fall back to
// the empty text.
void StringInternerS11n::save(ByteSink& sink, S11nToken& token, const StringInterner& interner) {
    uint32_t marker = token.writeChunkStart(sink, k_chunkId);
    uint32_t count = interner.count();
    token.writePOD(sink, &count, 1, k_countDescription, "numStrings");
    int emptyIndex = interner.find("", uint64_t(0));
    const char* latest = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = interner.at(i);
        if (!text) {
            bool beforeEmpty = emptyIndex != -1 && i < uint32_t(emptyIndex);
            text = beforeEmpty && latest ? latest : "";
        } else if (text[0] != 0) {
            latest = text;
        }
        token.writeString(sink, text, k_textBufferSize, "string");
    }
    token.writeChunkEnd(sink, marker);
}

void StringInternerS11n::load(ByteSource& source, S11nToken& token, StringInterner& interner) {
    uint32_t marker = s11nChunkBegin(k_chunkId, source, token);
    YlAllocator* backing = interner.allocator();
    interner.dispose();
    interner.setAllocator(backing ? backing : ylMemory_defaultAllocator());
    uint32_t count = 0;
    token.readPOD(source, &count, 1, k_countDescription);
    // Heap rather than stack: loaders run on threads with small stacks.
    char* buffer = static_cast<char*>(ylMemory_alloc(k_textBufferSize));
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t n = token.readString(source, buffer, k_textBufferSize);
        if (uint32_t(interner.internIndex(buffer, n)) != i) {
            interner.strings.push_back(StringInterner::Entry{nullptr, 0, 0});
        }
    }
    ylMemory_free(buffer, k_textBufferSize);
    token.readChunkEnd(source, marker);
}

} // namespace yorla
