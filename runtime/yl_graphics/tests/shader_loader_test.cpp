// Shader assets: the stream layout (checked against hand-written bytes), a
// written description read back whole, the capacity checks, and the loader's
// resource, GPU step and failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_device.h"
#include "shader_asset_writer.h"
#include "texture_test_support.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/shader_loader.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Binary-token bytes written by hand.
struct Stream {
    std::vector<uint8_t> data;
    // Appends the value's in-memory bytes, so the argument's type decides the width. A plain int
    // literal would add four bytes, which is why the fixed-width helpers and casts are used.
    template <class T> Stream& put(T value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    Stream& u8(uint8_t v) { return put(v); }
    Stream& u16(uint16_t v) { return put(v); }
    // A string is a 32-bit length followed by its characters, without a terminator: "tint" takes 4
    // + 4 = 8 bytes.
    Stream& str(const std::string& s) {
        put(uint32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

// The outer and attribute chunk starts and `count`; with count 1 the
// attribute "a_position" (semantic 1, index 0, prefix length 2).
Stream& attributes(Stream& s, uint8_t count = 1) {
    s.put(k_shaderAssetType).put(k_shaderAttributesChunk).u8(count);
    // Any count other than 1 is written with no attribute records behind it, which suits a stream
    // whose count alone should stop the read.
    if (count == 1) {
        s.str("a_position").u8(1).u8(0).u8(2);
    }
    return s;
}

// A stage record: bytecode "BC<stage byte>", source "src", the entry point,
// one block of one Float4 "tint" (size 16, slot 3), one 2D sampler "albedo" (slot 5).
Stream& stage(Stream& s, uint8_t stageByte, const std::string& entry) {
    s.put(k_shaderStageChunk).u8(stageByte);
    s.str("BC" + std::to_string(stageByte)).str("src").str(entry);
    // The block count is one byte but the element count is two. The block's own size and slot come
    // after its elements, so they are found only once the elements and their names have been read.
    s.u8(1).u16(1).u8(4).u8(0).u16(1).u16(0).str("tint").u16(16).u8(3);
    s.u8(1).str("albedo").u8(2).u8(5);
    return s;
}

// A stream read with the binary token; the blobs go back to the default allocator.
struct Read {
    // The description's names point into this interner, so it has to live as long as the
    // description does.
    StringInterner interner;
    BinaryS11nToken token;
    ShaderDesc desc{};
    int64_t position = 0;

    explicit Read(const std::vector<uint8_t>& bytes) {
        BufferedSource source(bytes.data(), int64_t(bytes.size()));
        desc = shaderLoader_load(source, token, interner, nullptr, ylMemory_defaultAllocator());
        // Kept because the source is local to the constructor; tests use it to check that the read
        // ended exactly where the asset does.
        position = source.position;
    }
    // Only the bytecode and source blobs are freed, with the allocator passed to the load. Names
    // belong to the interner and must not be freed here.
    ~Read() {
        for (ShaderStageDesc& s : desc.stages) {
            ylAllocator_free(ylMemory_defaultAllocator(), const_cast<void*>(s.bytecode.data));
            ylAllocator_free(ylMemory_defaultAllocator(), const_cast<char*>(s.sourceCode.text));
        }
    }
};

// Folds null into the empty string, so a field that was never set compares equal to one read back
// as empty.
std::string orEmpty(const char* text) {
    return text ? text : "";
}

// Built from the stored size rather than up to a terminator, so zero bytes inside the code are
// kept and compared.
std::string bytesOf(const ShaderBytecode& code) {
    return code.data ? std::string(static_cast<const char*>(code.data), code.size) : std::string();
}

} // namespace

// Records carrying stage bytes 2, 1 and 0 still fill vertex, fragment and compute.
TEST(ShaderStream, HandWrittenRecordsReadInStreamOrder) {
    Stream s;
    attributes(s);
    stage(s, 2, "vs_main");
    stage(s, 1, "fs_main");
    stage(s, 0, "cs_main");
    s.str("sprite");
    s.put(uint32_t(0xC0FFEE)); // what follows the asset
    Read read(s.data);
    // The four trailing bytes must remain unread: a loader that read ahead would leave the
    // position past the end of the asset.
    EXPECT_EQ(read.position, int64_t(s.data.size() - 4));
    const ShaderDesc& d = read.desc;
    ASSERT_EQ(d.numAttributes, 1);
    EXPECT_STREQ(d.attributes[0].name, "a_position");
    EXPECT_EQ(d.attributes[0].semantic, VertexAttributeSemantic(1));
    EXPECT_EQ(d.attributes[0].namePrefixLength, 2);
    const char* entries[] = {"vs_main", "fs_main", "cs_main"};
    const char* codes[] = {"BC2", "BC1", "BC0"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ShaderStageDesc& st = d.stages[i];
        EXPECT_STREQ(st.entryPoint, entries[i]);
        EXPECT_EQ(bytesOf(st.bytecode), codes[i]);
        // The blob's address must be a multiple of 16, whatever its length; here each one is only
        // three bytes long.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(st.bytecode.data) % 16, 0u);
        // The length leaves out the terminator that the read adds after the text.
        EXPECT_EQ(st.sourceCode.length, 3u);
        EXPECT_STREQ(st.sourceCode.text, "src"); // NUL-terminated
        ASSERT_EQ(st.numUniformBlocks, 1);
        const UniformBlock& block = st.uniformBlocks[0];
        ASSERT_EQ(block.numElements, 1);
        EXPECT_EQ(block.elements[0].type, UniformType(4));
        EXPECT_EQ(block.elements[0].count, 1);
        EXPECT_STREQ(block.elementNames[0], "tint");
        EXPECT_EQ(block.size, 16);
        EXPECT_EQ(block.bindingSlot, 3);
        ASSERT_EQ(st.numSamplers, 1);
        EXPECT_STREQ(st.samplers[0].name, "albedo");
        EXPECT_EQ(st.samplers[0].type, TextureType::Texture2D);
        EXPECT_EQ(st.samplers[0].bindingSlot, 5);
    }
    EXPECT_STREQ(d.debugLabel, "sprite");
    // Strings come from the interner.
    EXPECT_EQ(d.stages[0].samplers[0].name, read.interner.intern("albedo"));
}

// An entry point of 2000 bytes keeps its first 1023; the rest of the stream
// reads on after the whole string.
TEST(ShaderStream, LongStringsAreCutAndSkipped) {
    std::string longEntry(2000, 'e');
    // The marks sit on either side of the cut: index 1022 is the last of the 1023 kept characters
    // and index 1023 is the first one dropped.
    longEntry[1022] = 'X';
    longEntry[1023] = 'Y';
    Stream s;
    attributes(s);
    stage(s, 0, longEntry);
    stage(s, 1, "fs");
    stage(s, 2, "cs");
    s.str("label");
    Read read(s.data);
    std::string kept = read.desc.stages[0].entryPoint;
    EXPECT_EQ(kept.size(), 1023u);
    EXPECT_EQ(kept.back(), 'X');
    // This sampler lies behind the long string in the same record. It reads correctly only if the
    // remaining 2000 - 1023 = 977 bytes were skipped.
    EXPECT_STREQ(read.desc.stages[0].samplers[0].name, "albedo");
    EXPECT_STREQ(read.desc.stages[1].entryPoint, "fs");
    EXPECT_STREQ(read.desc.debugLabel, "label");
    EXPECT_EQ(read.position, int64_t(s.data.size()));
}

namespace {

// A description using every field: 2 attributes (one with the prefix length
// of "vertex_"), a vertex stage with 2 blocks (the second without elements)
// and 2 samplers, an empty compute stage.
ShaderDesc fullDesc(const std::vector<uint8_t>& code) {
    // A description holds its bytecode as a pointer and a size, so the vector passed in has to
    // stay alive and unresized while the result is in use.
    ShaderDesc d{};
    d.attribute("vertex_position", VertexAttributeSemantic(1), 0);
    d.attributes[0].namePrefixLength = 7;
    d.attribute("vertex_uv", VertexAttributeSemantic(3), 1);
    ShaderStageDesc& vs = d.stages[0];
    vs.setBytecode(code.data(), code.size());
    vs.setSourceCode("void main() {}");
    vs.entryPoint = "main_vs";
    vs.uniformBlocks[0].addUniform(UniformType::Float4, 2, 0, "colors");
    // The offset follows from the element before: two Float4 values of 16 bytes each fill 0 to 31,
    // so the next one starts at 32.
    vs.uniformBlocks[0].addUniform(UniformType(7), 1, 32, "mvp");
    vs.uniformBlocks[0].bindingSlot = 1;
    // With no elements to derive it from, this size can survive only if the stream carries it as a
    // field of its own.
    vs.uniformBlocks[1].size = 48;
    vs.uniformBlocks[1].bindingSlot = 2;
    vs.numUniformBlocks = 2;
    vs.addSampler("diffuse", TextureType::Texture2D);
    vs.samplers[0].bindingSlot = 4;
    vs.addSampler("layers", TextureType::Array);
    vs.samplers[1].bindingSlot = 6;
    d.stages[1].setSourceCode("fragment");
    // Here the entry point is empty, while the compute stage leaves its own unset, so both cases
    // go through the round trip.
    d.stages[1].entryPoint = "";
    d.debugLabel = "full";
    return d;
}

} // namespace

// Writing and reading share one stream routine, so a layout change made to both directions at once
// would still pass here. The hand-written stream above is what pins the layout itself.
TEST(ShaderStream, AWrittenDescriptionReadsBackWhole) {
    std::vector<uint8_t> code(40);
    for (size_t i = 0; i < code.size(); ++i) {
        // The 40 values run from 3 to 198 without wrapping or repeating, so a shifted or shortened
        // copy cannot compare equal.
        code[i] = uint8_t(i * 5 + 3);
    }
    ShaderDesc original = fullDesc(code);
    // The asset bytes are a temporary that is gone after this statement, so nothing in the
    // description that was read may point into them.
    Read read(test::shaderAssetBytes(original));
    const ShaderDesc& d = read.desc;
    ASSERT_EQ(d.numAttributes, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(d.attributes[i].name, original.attributes[i].name);
        EXPECT_EQ(d.attributes[i].semantic, original.attributes[i].semantic);
        EXPECT_EQ(d.attributes[i].semanticIndex, original.attributes[i].semanticIndex);
        EXPECT_EQ(d.attributes[i].namePrefixLength, original.attributes[i].namePrefixLength);
    }
    EXPECT_EQ(d.attributes[0].namePrefixLength, 7);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ShaderStageDesc& got = d.stages[i];
        const ShaderStageDesc& want = original.stages[i];
        EXPECT_EQ(bytesOf(got.bytecode), bytesOf(want.bytecode));
        EXPECT_EQ(got.sourceCode.length, want.sourceCode.length);
        EXPECT_EQ(orEmpty(got.sourceCode.text), orEmpty(want.sourceCode.text));
        EXPECT_EQ(orEmpty(got.entryPoint), orEmpty(want.entryPoint));
        ASSERT_EQ(got.numUniformBlocks, want.numUniformBlocks);
        for (int b = 0; b < want.numUniformBlocks; ++b) {
            const UniformBlock& gb = got.uniformBlocks[b];
            const UniformBlock& wb = want.uniformBlocks[b];
            // A mismatch in a count ends the test before the loop below indexes the arrays with
            // it; the same guard stands before the other nested loops.
            ASSERT_EQ(gb.numElements, wb.numElements);
            for (int e = 0; e < wb.numElements; ++e) {
                EXPECT_EQ(gb.elements[e].type, wb.elements[e].type);
                EXPECT_EQ(gb.elements[e].count, wb.elements[e].count);
                EXPECT_EQ(gb.elements[e].offset, wb.elements[e].offset);
                EXPECT_STREQ(gb.elementNames[e], wb.elementNames[e]);
            }
            EXPECT_EQ(gb.size, wb.size);
            EXPECT_EQ(gb.bindingSlot, wb.bindingSlot);
        }
        ASSERT_EQ(got.numSamplers, want.numSamplers);
        for (int k = 0; k < want.numSamplers; ++k) {
            EXPECT_STREQ(got.samplers[k].name, want.samplers[k].name);
            EXPECT_EQ(got.samplers[k].type, want.samplers[k].type);
            EXPECT_EQ(got.samplers[k].bindingSlot, want.samplers[k].bindingSlot);
        }
    }
    EXPECT_EQ(d.stages[0].uniformBlocks[1].numElements, 0);
    EXPECT_EQ(d.stages[0].uniformBlocks[1].size, 48);
    EXPECT_EQ(d.stages[2].bytecode.data, nullptr); // no code: nothing allocated
    EXPECT_STREQ(d.debugLabel, "full");
}

// Counts beyond the description's arrays, and empty required names, stop the read.
TEST(ShaderStream, OverCapacityCountsAndEmptyNamesStop) {
    // Writes a valid stream up to the stage's block count: empty bytecode, empty source and the
    // entry point "main". The caller appends the counts under test from there.
    auto stageStart = [](Stream& s) -> Stream& {
        attributes(s);
        return s.put(k_shaderStageChunk).u8(0).str("").str("").str("main");
    };
    Stream attributes17;
    attributes(attributes17, 17);
    Stream blocks9;
    stageStart(blocks9).u8(9);
    Stream elements33;
    stageStart(elements33).u8(1).u16(33);
    Stream samplers13;
    // A block count of zero carries no block records, so the next byte is already the sampler
    // count.
    stageStart(samplers13).u8(0).u8(13);
    Stream emptyAttribute;
    emptyAttribute.put(k_shaderAssetType).put(k_shaderAttributesChunk).u8(1).str("");
    Stream emptySampler;
    stageStart(emptySampler).u8(0).u8(1).str("");
    struct Row {
        const char* what;
        // Rows refer to the streams instead of copying them, so the streams have to be named
        // locals that outlive the loop.
        const Stream& stream;
        const char* message;
    } rows[] = {
        {"17 attributes", attributes17, "Read error"},
        {"9 uniform blocks", blocks9, "Read error"},
        {"33 elements", elements33, "Read error"},
        {"13 samplers", samplers13, "Read error"},
        {"an empty attribute name", emptyAttribute, "Empty string 'name'"},
        {"an empty sampler name", emptySampler, "Empty string 'name'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FATAL_MATCHING(Read read(row.stream.data), row.message);
    }
}

namespace {

// The recording device, keeping each shader's vertex code as it was at creation.
class ShaderDevice : public gfxtest::RecordingDevice {
public:
    ShaderHandle implCreateShader(const ShaderDesc& desc) override {
        // The code must be copied during the call. The loader releases spilled bytecode in its GPU
        // step, so the pointer in the recorded description may no longer be usable when a test
        // looks at it.
        vertexCode.push_back(bytesOf(desc.stages[0].bytecode));
        return gfxtest::RecordingDevice::implCreateShader(desc);
    }
    std::vector<std::string> vertexCode;
};

const char* k_shaderPath = "shaders/sprite.shader";

// Serves as the path lookup for fatal messages. An unexpected id yields a different text, so a
// message built from the wrong hash fails to match.
const char* lookUpPath(uint64_t id) {
    return id == Manifest::hashPath(k_shaderPath).value ? k_shaderPath : "path unknown";
}

class ShaderLoaderTest : public ::testing::Test {
protected:
    // The cache takes the registry's address, and the registry is declared before it, so it is
    // already constructed at this point.
    ShaderLoaderTest() : cache(nullptr, &registry, nullptr) { registry.registerAssetLoader(&loader); }
    ~ShaderLoaderTest() override {
        // The cache goes first, because it destroys its remaining resources through the loader,
        // which must still be registered. The device is still alive too, since members are
        // destroyed only after this body.
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
    }
    ShaderResourceWrapper* load(const std::vector<uint8_t>& asset) {
        // The depot gets a bare pointer and a size, so the fixture keeps its own copy of the bytes
        // beyond the call.
        assets.push_back(asset);
        MemoryDepot depot;
        depot.addAsset(k_shaderPath, assets.back().data(), assets.back().size());
        // The handle is kept in the fixture so that a test can later destroy the resource it
        // loaded.
        handle = depot_loadAssetBlocking(Manifest::hashPath(k_shaderPath), k_shaderAssetType, &depot, &cache,
                                         &device);
        return static_cast<ShaderResourceWrapper*>(
            cache.getResourceDataTypeChecked(handle, k_shaderAssetType));
    }

    ShaderLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache;
    ShaderDevice device;
    ResourceHandle handle;
    std::vector<std::vector<uint8_t>> assets;
};

} // namespace

TEST(ShaderLoaderLayout, DescribesItsStateAndGpuSteps) {
    ShaderLoader loader;
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_STREQ(description.format, "native");
    // The id is written out instead of using the constant: it stands at the head of each asset
    // stream, so changing it would make existing assets unreadable and should fail here.
    EXPECT_EQ(description.assetType, 0x2f72e60fbf21825fu);
    // Pins the exact size of the load state; changing its buffers or fields means updating this
    // number too.
    EXPECT_EQ(description.stateSize, 28432u);
    EXPECT_TRUE(description.gpuStep);
    EXPECT_TRUE(loader.mutexOpened);
    // The device is unset on a new loader; the load test below finds it filled in after the GPU
    // step.
    EXPECT_EQ(loader.device, nullptr);
    ASSERT_TRUE(ylMutex_tryLock(&loader.mutex));
    ASSERT_TRUE(ylMutex_tryLock(&loader.mutex)); // recursive
    // Each successful lock needs its own unlock, so two are required to release the mutex.
    ylMutex_unlock(&loader.mutex);
    ylMutex_unlock(&loader.mutex);
}

// Code larger than the state's buffer spills to the temporary allocator and
// is released in the GPU step (a leak would show under the sanitizers).
TEST_F(ShaderLoaderTest, MakesTheShaderAndItsRecord) {
    std::vector<uint8_t> code(20000);
    for (size_t i = 0; i < code.size(); ++i) {
        code[i] = uint8_t(i * 13);
    }
    ShaderDesc desc = fullDesc(code);
    ShaderResourceWrapper* resource = load(test::shaderAssetBytes(desc));
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->referenceCount, 1);
    EXPECT_FALSE(resource->shader.isNull());
    ASSERT_EQ(resource->numAttributes, 2);
    EXPECT_STREQ(resource->attributes[1].name, "vertex_uv");
    EXPECT_EQ(resource->attributes[0].namePrefixLength, 7);
    ASSERT_EQ(device.shaders.size(), 1u);
    // Compares against the copy taken at creation, which shows that the spilled code was still
    // intact when the device received it.
    EXPECT_EQ(device.vertexCode[0], std::string(code.begin(), code.end()));
    EXPECT_STREQ(device.shaders[0].debugLabel, "full");
    EXPECT_EQ(loader.device, &device);

    // A second load makes the record anew.
    resource->referenceCount = 7;
    ShaderResourceWrapper* again = load(test::shaderAssetBytes(desc));
    EXPECT_EQ(again, resource);
    EXPECT_EQ(again->referenceCount, 1);
    EXPECT_EQ(device.shaders.size(), 2u);

    // The loader destroys the shader and lowers the count; the record goes.
    cache.destroyResources(&handle, 1);
    EXPECT_EQ(device.count("implDestroyShader"), 1);
    EXPECT_EQ(cache.getNumberOfResources(), 0u);
}

TEST_F(ShaderLoaderTest, AShaderTheDeviceFailsStops) {
    // Must be set before the load, so that the shader is already reported as failed when the
    // loader looks at its state.
    device.kindStates[GraphicsResourceType::Shader] = GraphicsResourceState::Failed;
    std::vector<uint8_t> code = {1, 2, 3};
    ShaderDesc desc = fullDesc(code);
    std::vector<uint8_t> asset = test::shaderAssetBytes(desc);
    char message[128];
    // The text is used as a pattern, so the parentheses around the hash are escaped to match
    // literally.
    snprintf(message, sizeof(message), "Failed to load shader: %s \\(%llx\\)", k_shaderPath,
             static_cast<unsigned long long>(Manifest::hashPath(k_shaderPath).value));
    EXPECT_FATAL_MATCHING(
        {
            ylErr_setAssetPathLookupCallback(lookUpPath);
            load(asset);
        },
        message);
}
