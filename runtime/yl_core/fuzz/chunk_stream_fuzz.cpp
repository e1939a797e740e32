// libFuzzer target: chunk streams in the binary and JSON encodings (the JSON
// token reads its numbers through the text token). The first byte picks the
// encoding; the rest is read as a record of every kind of value a chunk
// stream holds, in the order its writer below puts them.
#include <cstring>

#include "fuzz_support.h"
#include "yl_core/s11n.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

struct Sample {
    uint8_t small;
    uint8_t padding;
    int16_t medium;
    float ratio;
    uint64_t large;
    double precise;
};

const PODElement k_sampleElements[] = {
    {1, PODElement::Unsigned, 8}, {1, PODElement::Padding, 8},   {1, PODElement::Signed, 16},
    {1, PODElement::Float, 32},   {1, PODElement::Unsigned, 64}, {1, PODElement::Float, 64},
};
const PODDescription k_sample = {6, k_sampleElements};
static_assert(sizeof(Sample) == 24);

struct Record {
    uint32_t count = 0; // samples
    Sample samples[8] = {};
    const char* name = nullptr;
    const void* blob = nullptr;
    uint64_t blobSize = 0;
    const char* text = nullptr;
    uint64_t textLength = 0;
    float position[3] = {};
    int64_t ids[2] = {};
};

uint64_t code(const char* name) {
    return ylHash_cc12Encode(name, nullptr);
}

// Both directions, as the engine's data routines are written.
void exchange(const S11n& s, Record& record) {
    uint32_t outer = s.chunk(code("fuzzrecord"));
    s.intArray(&record.count, 1, 4, false, "count");
    // The record's own reader refuses a count past its array, as a data error.
    if (record.count > 8) {
        ylErr_callDataErrorHandler("Too many samples (%u)", record.count);
    }
    s.podArray(record.samples, record.count, 0, k_sample, "samples");
    s.string(&record.name, 64, "name", 0);
    s.rawBinaryBlob(&record.blob, &record.blobSize, 16, "blob");
    s.textBlob(&record.text, &record.textLength, "text");
    uint32_t inner = s.chunk(code("inner"));
    s.intArray(record.position, 3, 4, true, "position"); // bit patterns of floats
    s.intArray(record.ids, 2, 8, true, "ids");
    s.chunkEnd(inner);
    s.chunkEnd(outer);
}

S11nToken& tokenFor(uint8_t selector) {
    static BinaryS11nToken s_binary;
    static JSONS11nToken s_json;
    if (selector & 1) {
        return s_json;
    }
    return s_binary;
}

} // namespace

void ylfuzz::writeSeeds() {
    Record record;
    record.count = 3;
    for (uint32_t i = 0; i < record.count; ++i) {
        record.samples[i] = {uint8_t(i * 40), 0, int16_t(-1000 * int(i)), 0.25f * float(i),
                             0x0123456789abcdefull >> i, 1.0 / (i + 3)};
    }
    record.name = "fuzz \"record\"\n";
    static const uint8_t blob[] = {0, 1, 2, 250, 251};
    record.blob = blob;
    record.blobSize = sizeof(blob);
    record.text = "a text blob\twith a tab";
    record.textLength = strlen(record.text);
    record.position[0] = 1.5f;
    record.ids[1] = -7;
    for (uint8_t selector : {0, 1}) {
        StringSink sink;
        S11n s = {&sink, nullptr, &tokenFor(selector), nullptr, nullptr, nullptr};
        exchange(s, record);
        std::string bytes(1, char(selector));
        bytes.append(sink.string().data, sink.string().size);
        ylfuzz::writeSeed(selector ? "record.json" : "record.bin", {bytes});
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    BufferedSource source(data + 1, int64_t(size - 1));
    StringInterner interner;
    Record record;
    S11n s = {nullptr, &source, &tokenFor(data[0]), &interner, nullptr, nullptr};
    ylfuzz::guard([&] { exchange(s, record); });
    // A refusal may leave the blocks behind; a whole read gives them back.
    if (record.blob) {
        ylAllocator_freeSize(ylMemory_defaultAllocator(), const_cast<void*>(record.blob), record.blobSize);
    }
    if (record.text) {
        ylAllocator_freeSize(ylMemory_defaultAllocator(), const_cast<char*>(record.text), record.textLength + 1);
    }
    return 0;
}
