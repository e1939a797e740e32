// libFuzzer target: the cloud key-value store's file, decoded directly (what
// decodes must encode and decode to the same values), then opened as a
// store, read, changed and synchronised.
#include <cstring>
#include <string>

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"
#include "fuzz_support.h"

namespace {

// With equal sizes, finding each key of `a` in `b` is enough to show that the key sets match.
// Numbers are compared by their bytes, so a NaN equals itself and 0.0 differs from -0.0.
bool same(const YlCloudKvMap& a, const YlCloudKvMap& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [key, value] : a) {
        auto found = b.find(key);
        if (found == b.end() || found->second.type != value.type || found->second.bytes != value.bytes ||
            (value.type == YlCloudKvType::number &&
             memcmp(&found->second.number, &value.number, sizeof(double)) != 0)) {
            return false;
        }
    }
    return true;
}

} // namespace

void ylfuzz::writeSeeds() {
    // One value of each kind: data, number and other.
    YlCloudKvMap values;
    values["progress"].type = YlCloudKvType::data;
    values["progress"].bytes = {1, 0, 0, 0, 12, 0, 0, 0, 15, 0, 0, 0};
    values["highest"].type = YlCloudKvType::number;
    values["highest"].number = 7;
    values["name"].type = YlCloudKvType::other;
    values["name"].bytes = {'P', 'i', 'm', 'o'};
    std::vector<uint8_t> file = ylCloudKvFormat_encode(values);
    ylfuzz::writeSeed("store.ylkv", {std::string_view(reinterpret_cast<const char*>(file.data()), file.size())});
}

void ylfuzz::start() {
    // Swallows the log, which damaged inputs would otherwise fill.
    ylCloudKv_setLogCallback([](YlPlatformLogLevel, const char*, void*) {}, nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    YlCloudKvMap values;
    std::string error;
    if (ylCloudKvFormat_decode(data, size, &values, &error)) {
        std::vector<uint8_t> again = ylCloudKvFormat_encode(values);
        YlCloudKvMap back;
        // Only the values are compared, not the bytes, so an input may be encoded differently from
        // what the encoder writes.
        if (!ylCloudKvFormat_decode(again.data(), again.size(), &back, &error) || !same(values, back)) {
            __builtin_trap();
        }
    }
    uint32_t version;
    // Also run on inputs the decoder refused; the answer is not used.
    ylCloudKvFormat_isNewer(data, size, &version);

    // Files left by the previous input, such as one set aside as corrupt, would make a run depend
    // on its predecessors.
    ylfuzz::clearScratchDirectory();
    std::string path = ylfuzz::writeScratchFile(k_cloudKvFileName,
                                                std::string_view(reinterpret_cast<const char*>(data), size));
    YlCloudKvStore* store = ylCloudKv_open(path.c_str());
    if (store) {
        YlCloudKvObject object;
        for (const auto& entry : values) {
            ylCloudKv_objectForKey(store, entry.first.c_str(), &object);
        }
        ylCloudKv_objectForKey(store, "progress", &object);
        // Without a change, the synchronize would write nothing.
        ylCloudKv_setNumber(store, "fuzz", 1.0);
        // The result is ignored, since a damaged input is expected to make it report failure.
        ylCloudKv_synchronize(store);
        ylCloudKv_close(store);
    }
    return 0;
}
