// A packed depot for the world swapper: entry 0 a level script, then three
// worlds written with saveWorld that all depend on one shared asset of an
// invented type whose test loader records what it destroys.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "world/game_project.h"
#include "world/world_file.h"
#include "world/world_loader.h"
#include "yl_core/s11n_binary.h"

inline const char* const k_worldPaths[] = {"levels/forest.world", "levels/cave.world", "levels/forest_night.world"};
inline const char* const k_scriptPath = "levels/main.script";
inline const char* const k_sharedPath = "shared/palette.pal";

// A level script: u32 count, then the ids.
inline std::vector<uint8_t> scriptBytes(const std::vector<uint64_t>& ids, uint32_t count) {
    std::vector<uint8_t> bytes(4 + 8 * ids.size());
    memcpy(bytes.data(), &count, 4);
    if (!ids.empty()) {
        memcpy(bytes.data() + 4, ids.data(), 8 * ids.size());
    }
    return bytes;
}

inline std::vector<uint64_t> worldIds() {
    return {idOf(k_worldPaths[0]), idOf(k_worldPaths[1]), idOf(k_worldPaths[2])};
}

// One class, `entities` active entities with it.
inline std::vector<uint8_t> smallWorldFile(int entities) {
    yorla::GameProject project;
    auto* cls = new yorla::ComponentClass();
    cls->name = "Marker";
    cls->addAttributeWithValues("value", yorla::ComponentAttributeType::Int, 1, nullptr, nullptr);
    project.addComponentClass(cls);
    uint16_t sizes[1];
    project.getComponentSizes(sizes);
    yorla::entity::World world;
    world.initialize(sizes, 1, 4, nullptr);
    for (int i = 0; i < entities; ++i) {
        yorla::Entity e = world.createEntity();
        world.addComponentToEntity(e, 0, true);
        world.activateEntity(e);
    }
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::entity::saveWorld(sink, token, world, project);
    yorla::StringView bytes = sink.string();
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

inline const uint64_t k_sharedType = typeCode("palette");

class SwapperDepot : public LoaderWorld {
public:
    // The script (entry 0) lists `script`; the worlds and the shared asset follow.
    explicit SwapperDepot(std::vector<uint8_t> script = scriptBytes(worldIds(), 3)) {
        add(k_scriptPath, std::move(script));
        for (int i = 0; i < 3; ++i) {
            yorla::PackAsset& world = add(k_worldPaths[i], smallWorldFile(i + 1));
            world.type = yorla::k_worldAssetType;
            world.dependencies = {k_sharedPath};
        }
        asset(k_sharedPath, k_sharedType);
        registry.registerAssetLoader(&worldLoader);
        registry.registerAssetLoader(&sharedLoader);
        open();
    }
    ~SwapperDepot() {
        RecordingSlot quiet(0);
        if (cache) {
            cache->dispose();
        }
    }
    // Live records of the type in the cache.
    int recordsOf(uint64_t type) const {
        int n = 0;
        for (uint32_t i = 0; i < cache->records.slotCount(); ++i) {
            if (cache->records.generationAt(i) != 0 &&
                static_cast<const yorla::ResourceRecord*>(cache->records.items.get(i))->assetType == type) {
                ++n;
            }
        }
        return n;
    }

    StepLog steps;
    yorla::WorldLoader worldLoader;
    RecordingLoader sharedLoader{&steps, k_sharedType};
};
