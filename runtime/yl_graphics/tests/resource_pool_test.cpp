/*
 * Exercises the pool that hands out slots for six kinds of graphics resource and names each slot
 * by a handle made of an index and a generation. Creating a resource takes a slot, clears its
 * record and stamps the header; releasing it frees the index for reuse, and a lookup with the old
 * handle then gives null. States are read by index alone, so that path is less strict than a
 * lookup. The last test puts a small back end over the pool to check state queries for several
 * handles at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "yl_graphics/common_resources.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/resource_pool.h"

using namespace yorla;

namespace {

using Kind = GraphicsResourceType;
using State = GraphicsResourceState;

// The pool stamps the header on creation; the payload lets a test see that a reused slot is
// cleared.
struct SmallRecord {
    GraphicsResourceHeader header;
    uint32_t payload;
};

struct BufferRecord {
    GraphicsResourceHeader header;
    CommonBuffer common;
};

struct TextureRecord {
    GraphicsResourceHeader header;
    CommonTexture common;
};

// The test records under a set of handle types.
template <class Handles> struct TestRecords : Handles {
    using Buffer = BufferRecord;
    using RenderContext = SmallRecord;
    using Pipeline = SmallRecord;
    using RenderBuffer = SmallRecord;
    using Shader = SmallRecord;
    using Texture = TextureRecord;
};

// Handle tags of the tests' own, one set per Test value: no other code draws
// generations from them.
template <int Test, Kind K> struct PoolTag {};
// The low 16 bits hold the index and the high 16 the generation, so 0x20000 is index 0 in
// generation 2. The tag makes each pair of Test and Kind a type of its own.
template <int Test, Kind K> using PoolHandle = HandleT<uint32_t, 16, 16, PoolTag<Test, K>>;

template <int Test> struct TestHandles {
    using BufferHandle = PoolHandle<Test, Kind::Buffer>;
    using RenderContextHandle = PoolHandle<Test, Kind::RenderContext>;
    using PipelineHandle = PoolHandle<Test, Kind::Pipeline>;
    using RenderBufferHandle = PoolHandle<Test, Kind::RenderBuffer>;
    using ShaderHandle = PoolHandle<Test, Kind::Shader>;
    using TextureHandle = PoolHandle<Test, Kind::Texture>;
};

template <int Test> using RecordTypes = TestRecords<TestHandles<Test>>;

// Tests that pin generations take a Test value of their own.
using TestTypes = RecordTypes<0>;
using TestPool = GraphicsResourcePool<TestTypes>;

TEST(GraphicsResourcePool, CreationClearsTheRecordAndStampsItsHeader) {
    GraphicsResourcePool<RecordTypes<1>> pool;
    SmallRecord* record = nullptr;
    RecordTypes<1>::ShaderHandle first = pool.create<Kind::Shader>(&record);
    EXPECT_EQ(first.generation(), 1u);
    EXPECT_EQ(first.index(), 0u);
    EXPECT_EQ(record->header.handle, 0x10000u);
    EXPECT_EQ(record->header.state, 1u);
    // Dirties the header and the payload, so the checks after the second create pass only if the
    // slot was cleared.
    record->header.reserved = 77;
    record->header.state = 2;
    record->payload = 0xDEADBEEF;
    pool.release<Kind::Shader>(first);
    EXPECT_EQ(pool.lookup<Kind::Shader>(first), nullptr);

    // The freed slot comes back cleared, under the next generation.
    RecordTypes<1>::ShaderHandle second = pool.create<Kind::Shader>(&record);
    EXPECT_EQ(second.value, 0x20000u);
    EXPECT_EQ(record->header.handle, 0x20000u);
    EXPECT_EQ(record->header.reserved, 0u);
    EXPECT_EQ(record->header.state, 1u);
    EXPECT_EQ(record->payload, 0u);
    EXPECT_EQ(pool.lookup<Kind::Shader>(second), record);
    // The stale handle reaches the new record here, where lookup() would return null. Code that
    // may hold an old handle needs lookup().
    EXPECT_EQ(&pool.at<Kind::Shader>(first), record); // by index alone
    pool.release<Kind::Shader>(second);
}

TEST(GraphicsResourcePool, GenerationsRunFromOneTo65535ThenOneAgain) {
    GraphicsResourcePool<RecordTypes<2>> pool;
    TextureRecord* record;
    // Releasing on each pass keeps the index at 0 while the generation climbs. 65535 is the
    // largest 16-bit value, and the next create skips 0 because lookup() refuses generation 0.
    for (uint32_t expected = 1; expected <= 65535; ++expected) {
        RecordTypes<2>::TextureHandle handle = pool.create<Kind::Texture>(&record);
        ASSERT_EQ(handle.generation(), expected);
        ASSERT_EQ(handle.index(), 0u);
        pool.release<Kind::Texture>(handle);
    }
    RecordTypes<2>::TextureHandle wrapped = pool.create<Kind::Texture>(&record);
    EXPECT_EQ(wrapped.value, 0x10000u);
    EXPECT_EQ(pool.pool(Kind::Texture).generationAt(0), 1u);
    pool.release<Kind::Texture>(wrapped);
}

TEST(GraphicsResourcePool, LookupNeedsAGenerationAnIndexInsideAndTheSameGeneration) {
    TestPool pool;
    SmallRecord* record;
    // Other tests share these handle types, so the generation is not known in advance. The bad
    // handles are derived from the live value instead: adding 1 changes the index, adding 0x10000
    // the generation.
    TestTypes::PipelineHandle live = pool.create<Kind::Pipeline>(&record);
    using H = TestTypes::PipelineHandle;
    EXPECT_EQ(pool.lookup<Kind::Pipeline>(live), record);
    EXPECT_EQ(pool.lookup<Kind::Pipeline>(H{}), nullptr);
    EXPECT_EQ(pool.lookup<Kind::Pipeline>(H{live.value & 0xFFFF}), nullptr);  // generation 0
    EXPECT_EQ(pool.lookup<Kind::Pipeline>(H{live.value + 1}), nullptr);       // index 1 of 1 slot
    EXPECT_EQ(pool.lookup<Kind::Pipeline>(H{live.value + 0x10000}), nullptr); // another generation
    EXPECT_EQ(pool.lookup<Kind::Pipeline>(H{0xFFFFFFFF}), nullptr);           // the back buffer value
    pool.release<Kind::Pipeline>(live);
}

// Creates resources up to the slot limit and leaves them all live. The handles pointer may be
// null; otherwise it collects the raw values, so that the caller can release them.
template <Kind K> void fillPool(TestPool& pool, std::vector<uint32_t>* handles) {
    typename TestPool::Record<K>* record;
    for (uint32_t i = 0; i < k_graphicsPoolSlotLimit; ++i) {
        uint32_t value = pool.create<K>(&record).value;
        if (handles) {
            handles->push_back(value);
        }
    }
}

// Gives each kind a plain function that fits the table of function pointers below. The create
// after the fill is the one that has to stop.
template <Kind K> void overflowPool() {
    TestPool pool;
    fillPool<K>(pool, nullptr);
    typename TestPool::Record<K>* record;
    pool.create<K>(&record);
}

TEST(GraphicsResourcePoolDeathTest, OneSlotPastAFullPoolIsFatalWithTheKindsMessage) {
    struct Case {
        void (*overflow)();
        const char* message;
    };
    const Case cases[] = {
        {overflowPool<Kind::Buffer>, "Buffer pool exhausted"},
        {overflowPool<Kind::RenderContext>, "Render context pool exhausted"},
        {overflowPool<Kind::Pipeline>, "Pipeline pool exhausted"},
        {overflowPool<Kind::RenderBuffer>, "Render buffer pool exhausted"},
        {overflowPool<Kind::Shader>, "Shader pool exhausted"},
        {overflowPool<Kind::Texture>, "Texture pool exhausted"},
    };
    for (const Case& c : cases) {
        // The pattern is put together at run time, with the brackets around the message escaped
        // for the regular expression. The body runs in a child process, so neither the full pool
        // nor the stop touches the test run itself.
        EXPECT_DEATH(
            {
                quietFatalReports();
                c.overflow();
            },
            std::string("FATAL\\[") + c.message + "\\]")
            << c.message;
    }
}

TEST(GraphicsResourcePool, AFullPoolReusesAFreedIndex) {
    TestPool pool;
    std::vector<uint32_t> handles;
    fillPool<Kind::Buffer>(pool, &handles); // the 65536th slot can be taken
    ASSERT_EQ(pool.pool(Kind::Buffer).slotCount(), 65536u);
    EXPECT_EQ(handles.back() & 0xFFFF, 0xFFFFu);

    using H = TestTypes::BufferHandle;
    pool.release<Kind::Buffer>(H{handles[1234]});
    BufferRecord* record;
    // No new slot can be added, so this works only by handing out the freed index 1234 again; the
    // unchanged slot count confirms it.
    H again = pool.create<Kind::Buffer>(&record);
    EXPECT_EQ(again.index(), 1234u);
    EXPECT_EQ(pool.pool(Kind::Buffer).slotCount(), 65536u);
    // The old value names a generation that is gone, so the list must take the new handle before
    // the loop releases each entry.
    handles[1234] = again.value;
    for (uint32_t value : handles) {
        pool.release<Kind::Buffer>(H{value});
    }
}

TEST(GraphicsResourcePool, StatesAreReadByIndexWithoutTheGeneration) {
    TestPool pool;
    SmallRecord* record;
    TestTypes::RenderBufferHandle handle = pool.create<Kind::RenderBuffer>(&record);
    record->header.state = 3;
    // Value 0 gives NotCreated although slot 0 holds a failed record: a null handle is not treated
    // as index 0.
    EXPECT_EQ(pool.getResourceState(Kind::RenderBuffer, 0), State::NotCreated);
    EXPECT_EQ(pool.getResourceState(Kind::RenderBuffer, handle.value), State::Failed);
    // A handle of another generation reads the same slot.
    EXPECT_EQ(pool.getResourceState(Kind::RenderBuffer, handle.value + 0x30000), State::Failed);
    pool.release<Kind::RenderBuffer>(handle);
    // Release leaves the state in the slot's record, so a released handle still reads as Failed
    // here.
    EXPECT_EQ(pool.getResourceState(Kind::RenderBuffer, handle.value), State::Failed);
}

TEST(GraphicsResourcePoolDeathTest, ATypeOutsideOneToSixOrAnIndexOutsideThePoolStops) {
    TestPool pool;
    EXPECT_FATAL(pool.getResourceState(static_cast<Kind>(0), 0x10000), "<empty message>");
    EXPECT_FATAL(pool.getResourceState(static_cast<Kind>(7), 0x10000), "<empty message>");
    // The buffer pool has no slots yet, so even index 0 is outside. The shader pool below has one
    // slot, which makes 1 its first bad index.
    EXPECT_FATAL(pool.getResourceState(Kind::Buffer, 0x10000), "Array index out of bounds");
    SmallRecord* record;
    TestTypes::ShaderHandle handle = pool.create<Kind::Shader>(&record);
    EXPECT_FATAL(pool.getResourceState(Kind::Shader, handle.value + 1), "Array index out of bounds");
    pool.release<Kind::Shader>(handle);
}

TEST(GraphicsResourcePool, InitReservesTheConfigsCapacitiesAndDisposeReportsLeaksLastTypeFirst) {
    TestPool pool;
    GraphicsConfig config;
    config.numBuffers = 5;
    // Capacity is only a reservation: with 0 reserved, the texture created below still gets a
    // slot. The 8, 1024 and 32 expected below are the config's defaults.
    config.numTextures = 0;
    pool.init(config);
    EXPECT_EQ(pool.pool(Kind::Buffer).items.capacity, 5u);
    EXPECT_EQ(pool.pool(Kind::RenderContext).items.capacity, 8u);
    EXPECT_EQ(pool.pool(Kind::Pipeline).items.capacity, 1024u);
    EXPECT_EQ(pool.pool(Kind::RenderBuffer).items.capacity, 32u);
    EXPECT_EQ(pool.pool(Kind::Texture).items.capacity, 0u);

    BufferRecord* buffer;
    TextureRecord* texture;
    // The returned handles are dropped, so both records are still live when dispose() runs and
    // logs them.
    pool.create<Kind::Buffer>(&buffer);
    pool.create<Kind::Texture>(&texture);
    RecordingSlot slot(0);
    pool.dispose();
    std::vector<std::string> messages = slot.recorder.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("in 1 handles"), std::string::npos);
    // Textures are reported before buffers, the reverse of the kinds' order. With one handle
    // leaked, the size in the text is that of a single record.
    EXPECT_NE(messages[0].find(std::to_string(sizeof(TextureRecord))), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find(std::to_string(sizeof(BufferRecord))), std::string::npos) << messages[1];
    EXPECT_EQ(pool.pool(Kind::Buffer).slotCount(), 0u);
}

// The engine's own handle types over the test records.
using StubTypes = TestRecords<GraphicsResourceHandles>;

// A back end over the pool: buffers and textures get records, a description
// that is not valid gives a failed record.
class StubDevice : public GraphicsPlumbing {
public:
    GraphicsResourcePool<StubTypes> pool;

    void init(const GraphicsConfig& config) override { pool.init(config); }
    void shutdown() override {}
    void setViewport(const Viewport&) override {}
    void present(VSync) override {}
    const DisplayCaps* getCaps() override { return nullptr; }
    void setDebugMarker(const char*) override {}
    void implApplyUniforms(ShaderStageIndex, int32_t, const void*, uint32_t) override {}

    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const override {
        pool.queryResourceStates(type, handles, byteSize, states);
    }
    void implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) override {
        for (uint32_t i = 0; i < count; ++i) {
            BufferRecord* record;
            handles[i] = pool.create<Kind::Buffer>(&record);
            record->common.init(descs[i]);
            // Creation stamps a state of its own, so the final one is written afterwards. A bad
            // description still yields a handle, and the caller learns of the failure only through
            // the state.
            record->header.state = uint32_t(descs[i].isValid() ? State::Ready : State::Failed);
        }
    }
    void implDestroyBuffers(const BufferHandle* handles, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            // The lookup filters out null and stale handles, so destroying one of those, or the
            // same handle twice, does nothing. Failed buffers are still found and released.
            if (pool.lookup<Kind::Buffer>(handles[i])) {
                pool.release<Kind::Buffer>(handles[i]);
            }
        }
    }
    TextureHandle implCreateTexture(const TextureDesc& desc) override {
        TextureRecord* record;
        TextureHandle handle = pool.create<Kind::Texture>(&record);
        record->common.init(desc, TexelFormat::BGRA32);
        record->header.state = uint32_t(desc.isValid() ? State::Ready : State::Failed);
        return handle;
    }
    void implDestroyTexture(TextureHandle texture) override {
        if (pool.lookup<Kind::Texture>(texture)) {
            pool.release<Kind::Texture>(texture);
        }
    }
};

TEST(GraphicsResourcePool, QueryResourceStatesWritesOneStatePerWholeHandle) {
    StubDevice device;
    device.init(GraphicsConfig{});
    uint8_t bytes[16] = {};
    BufferDesc descs[2] = {
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, 16, bytes, 16),
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, 16, nullptr, 16), // no data
    };
    BufferHandle buffers[2];
    device.implCreateBuffers(descs, 2, buffers);

    const BufferHandle query[3] = {buffers[0], BufferHandle{}, buffers[1]};
    // State(9) is none of the states expected here, so an entry that still reads 9 was not
    // written. The fourth entry has no handle and shows a write past the third.
    State states[4] = {State(9), State(9), State(9), State(9)};
    device.queryResourceStates(Kind::Buffer, query, sizeof(query), states);
    EXPECT_EQ(states[0], State::Ready);
    EXPECT_EQ(states[1], State::NotCreated);
    EXPECT_EQ(states[2], State::Failed);
    EXPECT_EQ(states[3], State(9));

    State untouched[1] = {State(9)};
    // The size is in bytes and a handle takes 4, so 3 bytes hold no whole handle and nothing is
    // written, while 7 bytes hold one (7 / 4 = 1).
    device.queryResourceStates(Kind::Buffer, query, 3, untouched);
    EXPECT_EQ(untouched[0], State(9));
    device.queryResourceStates(Kind::Buffer, query, 7, untouched); // one whole handle
    EXPECT_EQ(untouched[0], State::Ready);

    device.implDestroyBuffers(buffers, 2);
    // The failed buffer occupies a slot as well, so both must be released for the count to reach
    // 0.
    EXPECT_EQ(device.pool.pool(Kind::Buffer).liveCount(), 0u);
}

} // namespace
