// World files: a world saved with the schema it was saved under (the game
// project chunk), one entity chunk per slot with its name, masks and
// component records, then the texts its string attributes refer to; written
// and read through any S11n token. Bad files are fatal, naming the fault.
// Also the raw dump of a component pool. The writer serves tools and tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/game_project.h"
#include "world/world.h"
#include "yl_core/s11n.h"

namespace yorla {

constexpr uint64_t k_worldChunkId = 0;
constexpr uint64_t k_gameProjectChunkId = 0x115fc95043460021ull;
constexpr uint64_t k_entityChunkId = 0x0d50f98bed0e9441ull;

struct WorldSavingSystem {
    static void saveWorld(ByteSink& sink, S11nToken& token, const entity::World& world,
                          const GameProject& project);
    // Initialises a world without a store from the file's classes, with
    // capacity slot count + extraCapacity (null allocator: the default one).
    // An initialised world is used as it is, provided every file class fits
    // its record. Loaded entities stay created; their states come with awaken.
    // Stops on a capacity above 65535 ("World capacity too large (%zu)"), then
    // on a slot count past 1 per 33 bytes left ("Invalid world file: more
    // entities (%u) than the file holds"), then, for a world to initialise, on
    // a store of more than 64 MiB for the file's slots and the free ones
    // ("Invalid world file: %u entities and %zu free slots need a store of
    // %llu bytes (at most %llu)").
    static void loadWorld(ByteSource& source, S11nToken& token, entity::World& world, size_t extraCapacity,
                          YlAllocator* allocator);
};

// The game-project chunk alone. Loading stops on more than 128 classes.
void worldLoader_saveGameProject(ByteSink& sink, S11nToken& token, const GameProject& project);
void worldLoader_loadGameProject(ByteSource& source, S11nToken& token, GameProject& project);
// One class record; loading interns every text in the interner.
void worldLoader_saveComponentClass(ByteSink& sink, S11nToken& token, const ComponentClass& cls);
void worldLoader_loadComponentClass(ByteSource& source, S11nToken& token, ComponentClass& cls,
                                    StringInterner& interner);
// One entity chunk's contents: written when s11n has a sink, read otherwise.
void s11nEntity(Entity e, entity::World& world, const GameProject& project, S11n& s11n);

namespace entity {

void saveWorld(ByteSink& sink, S11nToken& token, const World& world, const GameProject& project);
void loadWorld(ByteSource& source, S11nToken& token, World& world, size_t extraCapacity,
               YlAllocator* allocator);

// u32 slot count, u64 data size, the data, the states, the active masks; the
// filter is not used. Loading allocates the three blocks from the allocator
// (null: the default one), sets the pool's offsets to null and leaves the
// generations and the other masks alone. Short reads and writes are fatal.
void saveComponentPool(ByteSink& sink, const ComponentPool& pool, const uint8_t* filter);
void loadComponentPool(ByteSource& source, ComponentPool& pool, const uint8_t* filter, YlAllocator* allocator);

} // namespace entity
} // namespace yorla
