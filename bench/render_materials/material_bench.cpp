// Two comparisons:
// - getPropertyIndex(name) over a 16-property material (hash of the name,
//   linear scan of the 32-bit hashes) beside std::unordered_map<std::string,
//   int>::find with the same names, all 16 looked up per iteration;
// - reading 1,000 binary material assets of 8 properties each from memory
//   into a material beside a reader that copies the same bytes field by field
//   with memcpy into a plain record with a heap property array.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "../bench_main.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/string_interner.h"
#include "yl_render/default_material.h"
#include "yl_render/material_asset.h"

namespace {

using namespace yorla;

// A function-local static is built on the first call and returned by reference, so both lookup
// benchmarks see the same strings in the same order.
const std::vector<std::string>& propertyNames() {
    static const std::vector<std::string> names = {
        "diffuse", "specular", "normalMap", "emission", "roughness", "metallic",  "tint",    "uvScroll",
        "opacity", "rimColor", "rimPower",  "detail",   "detailUV",  "occlusion", "fresnel", "cutoff"};
    return names;
}

// The lookups pass only a character pointer, so each timed call starts from the bare name and
// nothing is prepared in advance. Filling the material happens before the loop and is not timed.
void BM_MaterialPropertyIndex(benchmark::State& state) {
    DefaultMaterial material;
    for (const std::string& name : propertyNames()) {
        material.addProperty(name.c_str(), 1.0f);
    }
    const std::vector<std::string>& names = propertyNames();
    for (auto _ : state) {
        int sum = 0;
        for (const std::string& name : names) {
            sum += material.getPropertyIndex(name.c_str());
        }
        benchmark::DoNotOptimize(sum);
    }
    // The 16 is the length of propertyNames() written out by hand. A change to that list needs the
    // same change here and in BM_UnorderedMapFind, or the items per second will be wrong.
    state.SetItemsProcessed(int64_t(state.iterations()) * 16);
}

void BM_UnorderedMapFind(benchmark::State& state) {
    std::unordered_map<std::string, int> map;
    // Values run from 1 to 16, so every iteration adds up to 136.
    int index = 1;
    for (const std::string& name : propertyNames()) {
        map.emplace(name, index++);
    }
    const std::vector<std::string>& names = propertyNames();
    for (auto _ : state) {
        int sum = 0;
        for (const std::string& name : names) {
            // The iterator is dereferenced without a test against end(), which holds because the
            // map was filled from this very list.
            sum += map.find(name)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 16);
}

constexpr int k_assetCount = 1000;

// 1,000 assets of 8 properties, two of each type, written by the engine's writer.
const std::vector<std::vector<uint8_t>>& assets() {
    // The lambda runs once, on the first call. Both readers call assets() before their timed
    // loops, so writing the assets is never measured and both read identical bytes.
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        BinaryS11nToken token;
        for (int i = 0; i < k_assetCount; ++i) {
            DefaultMaterial material;
            // The longest text, "materials/m0999", has 15 characters and a terminator. Padding to
            // four digits gives every asset a name of equal length.
            char name[32];
            snprintf(name, sizeof(name), "materials/m%04d", i);
            material.name = StringView(name);
            // The multiplication wraps modulo 2^64. Because the multiplier is odd, different
            // values of i still give different IDs; i = 0 gives 0.
            material.shaderProgram = AssetID{uint64_t(i) * 0x9E3779B97F4A7C15ull};
            // Two rounds of four properties make eight; the suffix 0 or 1 keeps their names
            // distinct within the material.
            for (int p = 0; p < 2; ++p) {
                std::string suffix = std::to_string(p);
                material.addProperty(("float" + suffix).c_str(), float(i));
                material.addProperty(("vector" + suffix).c_str(), Vector4{1, 2, 3, 4});
                // This property is added by type alone, and the returned index is then used to set
                // its value.
                int raw = material.addProperty(("raw" + suffix).c_str(), MaterialProperty::Type::Vector4);
                material.setPropertyVector(raw, Vector4{4, 3, 2, 1});
                MaterialProperty::TextureProperty texture;
                texture.init();
                // Adding one gives the first asset texture ID 1, not 0.
                texture.texture = AssetID{uint64_t(i + 1)};
                material.addProperty(("texture" + suffix).c_str(), texture);
            }
            StringSink sink;
            tooling::DefaultMaterial_save(material, sink, token);
            StringView bytes = sink.string();
            // The bytes are copied into a vector of their own, because the sink they are viewed
            // through ends with this iteration.
            out.emplace_back(bytes.data, bytes.data + bytes.size);
        }
        return out;
    }();
    return all;
}

void BM_MaterialAssetRead(benchmark::State& state) {
    const auto& all = assets();
    BinaryS11nToken token;
    // Declared before the material, so it is destroyed after it. One interner serves every load in
    // the run.
    StringInterner interner;
    // One material read into again and again: a material embeds its pipeline
    // and shader descriptions (about 12 KiB to clear), which is construction,
    // not reading. Each read still allocates its property array.
    DefaultMaterial material;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& bytes : all) {
            // Each read needs a new source, which starts at the first byte of its asset.
            BufferedSource source(bytes.data(), int64_t(bytes.size()));
            DefaultMaterial_load(material, source, token, interner, nullptr);
            benchmark::DoNotOptimize(material.properties.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_assetCount);
}

// The plain reader's record: the same fields, properties in a heap array.
struct PlainProperty {
    // The longest property name in these assets, such as "texture0", has 8 characters, so none is
    // cut.
    char name[20];
    uint32_t type;
    // Large enough for the biggest value readPlain copies, 24 bytes.
    uint8_t value[32];
};

struct PlainMaterial {
    char name[1024];
    uint64_t shaderProgram;
    uint8_t factors[5];
    uint32_t count;
    std::unique_ptr<PlainProperty[]> properties;
};

// Holds a read position and no end, so it must be given a complete asset in the layout readPlain
// expects.
struct Cursor {
    const uint8_t* p;
    // Fields follow names of varying length and may sit at any address. Copying with memcpy makes
    // such unaligned reads valid, where a cast pointer would not be. The bytes are taken in the
    // machine's own order.
    template <class T> T get() {
        T value;
        memcpy(&value, p, sizeof(T));
        p += sizeof(T);
        return value;
    }
    // Reads a 32-bit length and then that many characters, keeping at most capacity - 1 and adding
    // a terminator. With capacity 20, a length of 8 keeps all 8, while a length of 20 keeps 19.
    // Capacity must be at least 1.
    void string(char* out, uint32_t capacity) {
        uint32_t length = get<uint32_t>();
        uint32_t kept = length < capacity ? length : capacity - 1;
        memcpy(out, p, kept);
        out[kept] = 0;
        // Moves by the stored length and not the kept one, so a shortened name still leaves the
        // cursor on the next field.
        p += length;
    }
};

// The order of reads here is the file layout itself: eight bytes, name, program ID, five single
// bytes, property count, then the properties. A change in the writer's format must be followed
// here step by step.
void readPlain(PlainMaterial& material, const uint8_t* bytes) {
    Cursor in{bytes};
    in.get<uint64_t>();
    in.string(material.name, sizeof(material.name));
    material.shaderProgram = in.get<uint64_t>();
    memcpy(material.factors, in.p, 5);
    in.p += 5;
    material.count = in.get<uint32_t>();
    // Frees the array of the previous asset and allocates a new one, so each read pays for one
    // allocation, as the engine's side does.
    material.properties.reset(new PlainProperty[material.count]);
    for (uint32_t i = 0; i < material.count; ++i) {
        PlainProperty& property = material.properties[i];
        // new[] leaves these records uninitialised, and values shorter than 32 bytes would
        // otherwise have undefined bytes behind them.
        memset(property.value, 0, sizeof(property.value));
        in.get<uint64_t>();
        in.string(property.name, sizeof(property.name));
        property.type = in.get<uint8_t>();
        // The size must match what was written for the type, or every later field would be read
        // from the wrong place. Type 3 takes 4 bytes, type 4 takes 24 and the others 16.
        size_t size = property.type == 3 ? 4 : property.type == 4 ? 24 : 16;
        memcpy(property.value, in.p, size);
        in.p += size;
    }
}

void BM_MemcpyAssetRead(benchmark::State& state) {
    const auto& all = assets();
    PlainMaterial material;
    for (auto _ : state) {
        for (const std::vector<uint8_t>& bytes : all) {
            readPlain(material, bytes.data());
            benchmark::DoNotOptimize(material.properties.get());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_assetCount);
}

BENCHMARK(BM_MaterialPropertyIndex);
BENCHMARK(BM_UnorderedMapFind);
// An iteration reads all 1,000 assets, hence microseconds here and the default unit for the
// lookups.
BENCHMARK(BM_MaterialAssetRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyAssetRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
