// The world loader on the loading scheduler's threads: a world loaded from a
// packed depot into the resource cache and unloaded again through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "scheduler_fixture.h"
#include "world/system_scheduler.h"
#include "world/world_file.h"
#include "world/world_loader.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;
using entity::World;

namespace {

// Two classes; slot 0 active with both, slot 1 created with the second.
std::vector<uint8_t> worldFile(uint32_t* crc) {
    GameProject project;
    for (const char* name : {"Position", "Health"}) {
        auto* cls = new ComponentClass();
        cls->name = name;
        // The memsets below fill 8 bytes per component, which relies on these two Int values.
        cls->addAttributeWithValues("value", ComponentAttributeType::Int, 2, nullptr, nullptr);
        project.addComponentClass(cls);
    }
    // Needs one element for each class added above, as getComponentSizes is given no length.
    uint16_t sizes[2];
    project.getComponentSizes(sizes);
    World world;
    world.initialize(sizes, 2, 2, nullptr);
    Entity a = world.createEntity("a");
    // Each component gets its own fill byte, so contents that end up in the wrong component can
    // show in the CRC.
    memset(world.addComponentToEntity(a, 0, true), 0x21, 8);
    memset(world.addComponentToEntity(a, 1, true), 0x22, 8);
    world.activateEntity(a);
    Entity b = world.createEntity("b");
    memset(world.addComponentToEntity(b, 1, true), 0x23, 8);
    *crc = world.calculateCRC32OfComponents();

    StringSink sink;
    BinaryS11nToken token;
    entity::saveWorld(sink, token, world, project);
    StringView bytes = sink.string();
    // Copied into a vector because the view points into the sink, which ends with this function.
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

TEST(WorldLoaderTest, LoadsThroughTheSchedulerAndUnloadsThroughTheCache) {
    RecordingSlot log(0);
    // The allocator and the loader stand outside the inner block, so they outlive the cache and
    // registry that use them.
    CountingAllocator counting;
    WorldLoader loader(0, counting.get());
    uint32_t crc = 0;
    {
        SchedulerWorld w;
        w.registry.registerAssetLoader(&loader);
        // worldFile sets crc during this call, so the comparison further down has its value.
        w.add("levels/one.world", worldFile(&crc)).type = k_worldAssetType;
        w.start();
        CallbackRecorder callback(&w.steps);
        w.request({"levels/one.world"}, &callback);
        ASSERT_TRUE(pumpUntil(w.scheduler, [&] { return callback.completions == 1; }));

        auto* resource = static_cast<WorldResource*>(
            w.cache->lookupDataTypeChecked(idOf("levels/one.world"), k_worldAssetType));
        ASSERT_NE(resource, nullptr);
        EXPECT_EQ(resource->referenceCount, 1u);
        World& world = resource->world;
        EXPECT_EQ(world.slotCount(), 2u);
        EXPECT_EQ(world.capacity(), 2u);
        EXPECT_EQ(world.allocator, counting.get());
        EXPECT_STREQ(world.getEntityName(size_t(1)), "b");
        SystemScheduler scheduler;
        // No system was added, so awakening has nothing to run that could alter a component, and
        // the CRC must still equal the one taken before saving.
        scheduler.awakenSystems(world);
        EXPECT_EQ(world.calculateCRC32OfComponents(), crc);
        // Shows that the world really allocates through the counter; without this the zero after
        // the release would prove little.
        EXPECT_GT(counting.live.load(), 0);

        std::vector<std::string> messages = log.recorder.messages();
        EXPECT_NE(std::find(messages.begin(), messages.end(), "2 entities in world, 0 entities free"),
                  messages.end());

        // The load left a reference count of 1, so a single destroyResources call releases the
        // record. After it, resource and world no longer refer to anything live.
        ResourceHandle handle = w.cache->lookupResource(idOf("levels/one.world"));
        w.cache->destroyResources(&handle, 1);
        EXPECT_EQ(w.cache->lookupDataTypeChecked(idOf("levels/one.world"), k_worldAssetType), nullptr);
        EXPECT_EQ(counting.live.load(), 0);
        w.registry.unregisterAssetLoader(&loader);
    }
}

} // namespace
