/*
 * Checks the bank code against blocks built by hand. A test describes sounds, components and
 * categories as specs, bankBytes lays them out as one block, and loadOwned passes a copy to an
 * AudioLibrary, whose pointers then lead into that block. From there the tests look up hashes,
 * multiply volumes, choose components through a separate AudioLibraryState, or save the bank as a
 * chunk and read it back. The state is set up from a loaded bank with initState and given back
 * with shutdownState before the bank goes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audio_library.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Values for one 40-byte sound record. category is an index into the categories, or -1 for none;
// count and first say how many components the sound has and where the first one lies. The tests
// use selection 0 for the first component, 1 for random and 2 for in turn.
struct SoundSpec {
    uint64_t hash;
    float volume;
    int32_t category;
    uint16_t count, first;
    uint8_t loop, selection;
};
// Values for one 32-byte component record; sound is the index of the sound that owns it, which is
// how interleaved components are told apart.
struct ComponentSpec {
    float volume;
    int32_t sound;
    uint64_t asset;
};
// Values for one 144-byte category record, of which only the first 12 bytes are written.
struct CategorySpec {
    uint64_t hash;
    float volume;
};

// Copies bytes rather than assigning through a cast pointer, so no alignment is needed at the
// target. There is no bounds check: at + n must lie within the vector's size.
void put(std::vector<uint8_t>& bytes, uint64_t at, const void* value, size_t n) {
    memcpy(bytes.data() + at, value, n);
}

// A bank block written field by field at hand-computed offsets.
std::vector<uint8_t> bankBytes(const std::vector<SoundSpec>& sounds,
                               const std::vector<ComponentSpec>& components,
                               const std::vector<CategorySpec>& categories) {
    // Each section is an 8-byte header, holding a 32-bit count, followed by its records. Two
    // sounds put the components at 8 + 80 = 88, three components put the categories at 88 + 8 + 96
    // = 192, and one category ends the block at 192 + 8 + 144 = 344.
    uint64_t a = 8 + 40 * sounds.size();
    uint64_t b = a + 8 + 32 * components.size();
    // The filler is not zero, so bytes the helper leaves unwritten, such as 16 to 31 of a sound
    // record, cannot pass for cleared fields.
    std::vector<uint8_t> bytes(b + 8 + 144 * categories.size(), 0xEE);
    uint32_t n = uint32_t(sounds.size());
    put(bytes, 0, &n, 4);
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundSpec& s = sounds[i];
        uint64_t at = 8 + 40 * i;
        put(bytes, at, &s.hash, 8);
        put(bytes, at + 8, &s.volume, 4);
        put(bytes, at + 12, &s.category, 4);
        put(bytes, at + 32, &s.count, 2);
        put(bytes, at + 34, &s.first, 2);
        put(bytes, at + 36, &s.loop, 1);
        put(bytes, at + 37, &s.selection, 1);
    }
    n = uint32_t(components.size());
    put(bytes, a, &n, 4);
    for (size_t i = 0; i < components.size(); ++i) {
        uint64_t at = a + 8 + 32 * i;
        put(bytes, at, &components[i].volume, 4);
        put(bytes, at + 4, &components[i].sound, 4);
        put(bytes, at + 8, &components[i].asset, 8);
    }
    n = uint32_t(categories.size());
    put(bytes, b, &n, 4);
    for (size_t i = 0; i < categories.size(); ++i) {
        uint64_t at = b + 8 + 144 * i;
        put(bytes, at, &categories[i].hash, 8);
        put(bytes, at + 8, &categories[i].volume, 4);
    }
    return bytes;
}

// The bytes in a block of the default allocator, which the bank then owns.
bool loadOwned(AudioLibrary& library, const std::vector<uint8_t>& bytes) {
    YlAllocator* allocator = ylMemory_defaultAllocator();
    void* block = ylAllocator_alloc(allocator, bytes.size(), 16);
    memcpy(block, bytes.data(), bytes.size());
    return library.load(block, bytes.size(), allocator);
}

TEST(AudioLibraryTest, BlockLayoutIsUsedInPlace) {
    EXPECT_EQ(AudioLibrary::librarySize(2, 3, 1), 344u);
    // An empty bank is still three headers of 8 bytes.
    EXPECT_EQ(AudioLibrary::librarySize(0, 0, 0), 24u);
    std::vector<uint8_t> bytes = bankBytes({{11, 0.5f, 0, 2, 0, 7, 0}, {22, 1.0f, -1, 1, 2, 0, 0}},
                                           {{1.0f, 0, 100}, {0.5f, 0, 101}, {0.25f, 1, 102}}, {{33, 0.8f}});
    ASSERT_EQ(bytes.size(), 344u);
    AudioLibrary library;
    EXPECT_FLOAT_EQ(library.masterVolume, 1.0f);
    ASSERT_TRUE(loadOwned(library, bytes));
    uint8_t* base = static_cast<uint8_t*>(library.block);
    EXPECT_EQ(library.blockSize, 344u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(library.sounds), base + 8);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(library.components), base + 88 + 8);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(library.categories), base + 192 + 8);
    EXPECT_EQ(library.soundCount, 2u);
    EXPECT_EQ(library.componentCount, 3u);
    EXPECT_EQ(library.categoryCount, 1u);

    EXPECT_EQ(library.getSoundIndex(22), 1);
    EXPECT_EQ(library.getSoundIndex(99), -1);
    EXPECT_EQ(library.getSound(-1), nullptr);
    EXPECT_NE(library.getSound(1), nullptr);
    EXPECT_EQ(library.getSound(2), nullptr);
    EXPECT_EQ(library.getCategoryIndex(33), 0);
    EXPECT_EQ(library.getCategoryIndex(11), -1);
    EXPECT_EQ(library.getCategory(-1), nullptr);
    EXPECT_NE(library.getCategory(0), nullptr);
    EXPECT_EQ(library.getCategory(1), nullptr);
    EXPECT_EQ(library.getLoopMode(0), 7);
    EXPECT_EQ(library.components[1].asset, AssetID(101));

    // 0.5 x 0.5 (master) x 0.5 (sound) x 0.8 (category), and without a category.
    library.masterVolume = 0.5f;
    EXPECT_FLOAT_EQ(library.getVolume(library.components[1]), 0.1f);
    // 0.5 (master) x 0.25 (component) x 1.0 (sound 1); category -1 adds no factor.
    EXPECT_FLOAT_EQ(library.getVolume(library.components[2]), 0.125f);
    // Component 0 reaches category 0 through its sound, so the change shows in the next getVolume
    // with nothing to refresh.
    library.setCategoryVolume(0, 0.0f);
    EXPECT_FLOAT_EQ(library.getVolume(library.components[0]), 0.0f);

    library.shutdown();
    EXPECT_EQ(library.block, nullptr);
    EXPECT_EQ(library.sounds, nullptr);
    EXPECT_EQ(library.soundCount, 0u);
}

TEST(AudioLibraryTest, BankWithoutCategories) {
    std::vector<uint8_t> bytes = bankBytes({{1, 0.5f, -1, 1, 0, 0, 0}}, {{0.5f, 0, 7}}, {});
    AudioLibrary library;
    ASSERT_TRUE(loadOwned(library, bytes));
    // With a count of 0 the pointer is null rather than aimed past the last header, so test the
    // count before indexing.
    EXPECT_EQ(library.categories, nullptr);
    EXPECT_EQ(library.categoryCount, 0u);
    EXPECT_FLOAT_EQ(library.getVolume(library.components[0]), 0.25f);
}

TEST(AudioLibraryTest, BuildCountsComponentsPerSound) {
    std::vector<uint8_t> bytes =
        bankBytes({{1, 1, -1, 0, 0, 0, 0}, {2, 1, -1, 0, 0, 0, 0}, {3, 1, -1, 0, 0, 0, 0}},
                  {{1, 1, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}}, {});
    AudioLibrary library;
    ASSERT_TRUE(loadOwned(library, bytes));
    // build derives both fields from the components' sound indices, here 1, 0, 1, 0. Sound 0 owns
    // components 1 and 3, giving count 2 and first 1; sound 1 owns 0 and 2, giving count 2 and
    // first 0; sound 2 owns none and gets zeros.
    library.build();
    struct Expected {
        uint16_t count, first;
    } expected[] = {{2, 1}, {2, 0}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(library.sounds[i].componentCount, expected[i].count) << i;
        EXPECT_EQ(library.sounds[i].firstComponent, expected[i].first) << i;
    }
}

TEST(AudioLibraryTest, ChoosesComponentsBySelection) {
    // Sound 0: one component; 1: two, random; 2: three in turn, interleaved
    // with sound 3's components; 3: two, first-only; 4: none; 5: a selection
    // above 2, which no loaded bank holds, set in place.
    std::vector<uint8_t> bytes = bankBytes(
        {{0, 1, -1, 1, 0, 0, 1},
         {1, 1, -1, 2, 1, 0, 1},
         {2, 1, -1, 3, 3, 0, 2},
         {3, 1, -1, 2, 4, 0, 0},
         {4, 1, -1, 0, 0, 0, 1},
         {5, 1, -1, 2, 1, 0, 0}},
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 2, 0}, {1, 3, 0}, {1, 2, 0}}, {});
    AudioLibrary library;
    ASSERT_TRUE(loadOwned(library, bytes));
    // Patched after loading because load refuses a selection above 2. Such a value falls back to
    // the sound's first component.
    library.sounds[5].selection = 9;
    AudioLibraryState state;
    library.initState(state);
    EXPECT_EQ(state.seed, 42u);
    // Turns the returned pointer into an index into the whole component array, not a position
    // among the sound's own components; -1 stands for null.
    auto pick = [&](int sound) {
        SoundComponent* chosen = library.chooseComponent(sound, state);
        return chosen ? int(chosen - library.components) : -1;
    };
    // Repeated to show that these three sounds give the same component however often they are
    // asked. Sound 5 gets component 1 although that one belongs to sound 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pick(0), 0);
        EXPECT_EQ(pick(3), 4);
        EXPECT_EQ(pick(5), 1);
    }
    EXPECT_EQ(pick(4), -1);

    // In turn: second, third, first, second of sound 2's own components.
    EXPECT_EQ((std::vector<int>{pick(2), pick(2), pick(2), pick(2)}), (std::vector<int>{5, 7, 3, 5}));

    // Random over two: the LCG by hand from seed 42 (42 x 4561 + 51349 = 242911,
    // odd: n = 1, not the last choice 0), then strict alternation.
    EXPECT_EQ(pick(1), 2);
    int last = 2;
    for (int i = 0; i < 20; ++i) {
        int next = pick(1);
        EXPECT_NE(next, last);
        EXPECT_TRUE(next == 1 || next == 2);
        last = next;
    }
    library.shutdownState(state);
    EXPECT_EQ(state.lastChoice, nullptr);
    EXPECT_EQ(state.seed, 0u);
}

TEST(AudioLibraryTest, StateOfABankWithoutAllocatorUsesTheDefaultOne) {
    std::vector<uint8_t> bytes = bankBytes({{0, 1, -1, 0, 0, 0, 0}, {1, 1, -1, 0, 0, 0, 0}}, {}, {});
    alignas(16) uint8_t block[128];
    memcpy(block, bytes.data(), bytes.size());
    AudioLibrary library;
    // A null allocator means the bank borrows the block. The state still needs memory of its own
    // for lastChoice, one zeroed entry per sound, and takes it from the default allocator.
    ASSERT_TRUE(library.load(block, bytes.size(), nullptr));
    AudioLibraryState state;
    library.initState(state);
    EXPECT_EQ(state.allocator, ylMemory_defaultAllocator());
    ASSERT_NE(state.lastChoice, nullptr);
    EXPECT_EQ(state.lastChoice[0], 0u);
    EXPECT_EQ(state.lastChoice[1], 0u);
    library.shutdownState(state);
    library.shutdown(); // the block is not the bank's to release
}

TEST(AudioLibraryTest, InconsistentComponentsStop) {
    // Sound 0 claims two components but only the first is its own.
    std::vector<uint8_t> bytes =
        bankBytes({{0, 1, -1, 2, 0, 0, 2}, {1, 1, -1, 0, 0, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}, {});
    // load accepts this bank: its indices are in range, and the wrong count shows only when a
    // component is chosen. Selection in turn moves from choice 0 to the second own component, and
    // there is none.
    AudioLibrary library;
    ASSERT_TRUE(loadOwned(library, bytes));
    AudioLibraryState state;
    library.initState(state);
    EXPECT_FATAL(library.chooseComponent(0, state), "AudioLibrary state is inconsistent");
    library.shutdownState(state);
}

TEST(AudioLibraryTest, BlocksThatDoNotFitAreRefused) {
    // The offsets patched below follow from these counts: the sound record starts at 8, the
    // component header at 48 with its record at 56, and the category header at 88 with its record
    // at 96, for 240 bytes in total.
    std::vector<uint8_t> good = bankBytes({{0, 1, 0, 1, 0, 0, 1}}, {{1, 0, 0}}, {{5, 1}});
    // Starts from a fresh copy of the good block each time, so a case differs from it only in the
    // patch. at() throws if an offset misses the block.
    auto with = [&](uint64_t at, const std::vector<uint8_t>& patch) {
        std::vector<uint8_t> bytes = good;
        for (size_t i = 0; i < patch.size(); ++i) {
            bytes.at(at + i) = patch[i];
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than the headers", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"sound count past the end", with(0, {0xff, 0xff, 0, 0})},
        {"component count past the end", with(48, {9, 0, 0, 0})},
        {"category count too large", with(88, {2, 0, 0, 0})},
        {"one byte too many",
         [&] {
             // 241 bytes for a 240-byte bank: the size must match the counts exactly, not just
             // cover them.
             std::vector<uint8_t> b = good;
             b.push_back(0);
             return b;
         }()},
        {"category index out of range", with(8 + 12, {1, 0, 0, 0})},
        {"first component out of range", with(8 + 34, {1, 0})},
        {"selection above 2", with(8 + 37, {3})},
        {"component's sound one past the sounds", with(48 + 8 + 4, {1, 0, 0, 0})},
        {"component's sound negative", with(48 + 8 + 4, {0xff, 0xff, 0xff, 0xff})},
    };
    ASSERT_EQ(good.size(), AudioLibrary::librarySize(1, 1, 1));
    {
        // The unpatched block loads, so a refusal below comes from the patch and not from the
        // base.
        AudioLibrary library;
        EXPECT_TRUE(loadOwned(library, good));
    }
    for (const Case& c : cases) {
        // A recorder per case, as exactly one error is expected from each refusal.
        RecordingSlot slot(0, YL_LOG_ERROR);
        AudioLibrary library;
        bool loaded = c.bytes.empty() ? library.load(nullptr, 0, nullptr) : loadOwned(library, c.bytes);
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_EQ(library.block, nullptr) << c.what;
        EXPECT_EQ(library.soundCount + library.componentCount + library.categoryCount, 0u) << c.what;
        EXPECT_EQ(slot.recorder.messages().size(), 1u) << c.what;
    }
}

TEST(AudioLibraryTest, ChunkRoundTripsTheBlockInEveryEncoding) {
    // The first hash is the bytes of the JSON delimiters " { }.
    std::vector<uint8_t> bytes =
        bankBytes({{0x7b227d7b227d7b22, 0.5f, 0, 2, 0, 1, 2}, {22, 1.0f, -1, 1, 2, 0, 1}},
                  {{1.0f, 0, 100}, {0.5f, 0, 101}, {0.25f, 1, 102}}, {{33, 0.8f}});
    AudioLibrary library;
    ASSERT_TRUE(loadOwned(library, bytes));
    BinaryS11nToken binary;
    JSONS11nToken json;
    struct Case {
        const char* name;
        S11nToken* token;
        bool labelled;
    } cases[] = {{"binary", &binary, false}, {"json", &json, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringSink sink;
        tooling::audioLibrary_save(sink, *c.token, library);
        // Built with an explicit size because the block holds zero bytes, at which a plain C
        // string would end.
        std::string saved(sink.string().data, sink.string().size);
        // The block lies in the chunk as raw bytes, whatever the encoding.
        EXPECT_NE(saved.find(std::string(bytes.begin(), bytes.end())), std::string::npos);
        EXPECT_EQ(saved.find("sizeInBytes") != std::string::npos, c.labelled);

        BufferedSource source(saved.data(), int64_t(saved.size()));
        AudioLibrary loaded;
        ASSERT_TRUE(audioLibrary_load(source, *c.token, loaded, ylMemory_defaultAllocator()));
        // The chunk is read to its end (a text encoding may leave a line break).
        EXPECT_EQ(saved.find_first_not_of("\n", size_t(source.position)), std::string::npos);
        ASSERT_EQ(loaded.blockSize, bytes.size());
        EXPECT_EQ(memcmp(loaded.block, bytes.data(), bytes.size()), 0);
        EXPECT_TRUE(ylMemory_pointerCheckAlignment(loaded.block, 16));
        EXPECT_EQ(loaded.getSoundIndex(22), 1);

        // A chunk cut inside the block stops the reader.
        BufferedSource cut(saved.data(), int64_t(saved.size()) - 30);
        AudioLibrary partial;
        EXPECT_DATA_ERROR(audioLibrary_load(cut, *c.token, partial, ylMemory_defaultAllocator()), "Read error");

        // A damaged size of 2 GB is refused before anything is reserved (this
        // allocator fails every request, which would be a quiet refusal).
        std::string huge = saved;
        // JSON writes the size as digits after its label, so the text is replaced, and the chunk
        // may grow. In binary the size is the four bytes right before the block, and 0x7fffffff is
        // the same 2147483647.
        if (c.labelled) {
            size_t at = huge.find(std::to_string(bytes.size()), huge.find("sizeInBytes"));
            huge.replace(at, std::to_string(bytes.size()).size(), "2147483647");
        } else {
            uint32_t claimed = 0x7fffffff;
            memcpy(&huge[huge.find(std::string(bytes.begin(), bytes.end())) - 4], &claimed, 4);
        }
        YlAllocator failing{[](void*, uint64_t, uint64_t) -> void* { return nullptr; },
                            [](void*, void*, uint64_t) {}, nullptr, 0};
        EXPECT_DATA_ERROR(
            {
                BufferedSource damaged(huge.data(), int64_t(huge.size()));
                AudioLibrary tooBig;
                audioLibrary_load(damaged, *c.token, tooBig, &failing);
            },
            "Read error");
    }

    // A chunk whose block is no bank is refused, and nothing is kept.
    std::vector<uint8_t> wrong = bytes;
    wrong[8 + 12] = 4; // category index 4 of 1
    AudioLibrary bad;
    ASSERT_TRUE(loadOwned(bad, bytes));
    // load would refuse the wrong block, so a good bank is loaded and its memory overwritten,
    // which lets the save write a chunk that is well formed around a bad bank.
    memcpy(bad.block, wrong.data(), wrong.size());
    StringSink sink;
    tooling::audioLibrary_save(sink, binary, bad);
    BufferedSource source(sink.string().data, int64_t(sink.string().size));
    RecordingSlot slot(0, YL_LOG_ERROR);
    AudioLibrary refused;
    EXPECT_FALSE(audioLibrary_load(source, binary, refused, ylMemory_defaultAllocator()));
    EXPECT_EQ(refused.block, nullptr);
    EXPECT_EQ(slot.recorder.messages().size(), 1u);
}

// A blocking load through this loader ends with a null handle and an empty cache even when it
// succeeds, so the empty error log is what tells it from a failed one.
TEST(AudioLibraryTest, LoaderReadsTheBankAndKeepsNothing) {
    AudioLibraryLoader loader;
    AssetLoaderDescription description{};
    loader.getDescription(description);
    EXPECT_EQ(description.format, AssetLoaderDescription::NATIVE);
    EXPECT_EQ(description.assetType, 0x3e0cf078f23150bu);
    EXPECT_EQ(description.stateSize, 0u);
    EXPECT_FALSE(description.gpuStep);
    EXPECT_FALSE(description.streaming);

    std::vector<uint8_t> bytes = bankBytes({{1, 1, -1, 1, 0, 0, 0}}, {{1, 0, 5}}, {});
    AudioLibrary library;
    ASSERT_TRUE(loadOwned(library, bytes));
    StringSink sink;
    BinaryS11nToken token;
    tooling::audioLibrary_save(sink, token, library);

    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&loader);
    MemoryDepot depot;
    depot.addAsset("sounds/bank", sink.string().data, sink.string().size);
    ResourceCache cache{nullptr, &registry, nullptr};
    RecordingSlot slot(0, YL_LOG_ERROR);
    ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath("sounds/bank"),
                                                    AudioLibrary::k_assetType, &depot, &cache, nullptr);
    EXPECT_TRUE(handle.isNull());
    EXPECT_EQ(cache.getNumberOfResources(), 0u);
    EXPECT_TRUE(slot.recorder.messages().empty());
    registry.unregisterAssetLoader(&loader);
}

TEST(AudioLibraryTest, ShortWriteStops) {
    // One sound makes a 64-byte block, 8 + 40 + 8 + 8, so a 40-byte sink runs out even before
    // counting what the chunk adds around it.
    std::vector<uint8_t> bytes = bankBytes({{1, 1, -1, 0, 0, 0, 0}}, {}, {});
    AudioLibrary library;
    ASSERT_TRUE(loadOwned(library, bytes));
    uint8_t room[40];
    BufferedSink sink(room, sizeof(room));
    BinaryS11nToken token;
    EXPECT_FATAL(tooling::audioLibrary_save(sink, token, library), "Write error");
}

} // namespace
