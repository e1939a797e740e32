// libFuzzer target: string table files, loaded and then read entry by entry.
#include <cstring>

#include "fuzz_support.h"
#include "yl_core/string_table.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

void ylfuzz::writeSeeds() {
    StringInterner interner;
    for (const char* text : {"Play", "Level %d", "", "Grüße", "a longer text with several words in it"}) {
        interner.intern(text);
    }
    StringSink sink;
    StringTableS11n::save(sink, interner);
    ylfuzz::writeSeed("texts.sstt", sink);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferedSource source(data, int64_t(size));
    StringTable table;
    if (!ylfuzz::guard([&] { StringTableS11n::load(source, table, nullptr); })) {
        return 0;
    }
    // A loaded table vouches for every entry: each text ends where its length says.
    size_t sum = 0;
    for (uint32_t i = 0; i < table.count(); ++i) {
        StringView text = table.at(int(i));
        if (text.data[text.size] != 0) {
            __builtin_trap();
        }
        sum += strlen(table.cStringAt(int(i)));
        table.lookupCString(ylHash_murmur64(text.data, text.size, 0));
    }
    return sum == SIZE_MAX;
}
