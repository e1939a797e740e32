/*
 * Drives a resource cache through creation, lookup, destruction, unloading and disposal, checking
 * handles, slot reuse, order of destruction and log lines. Records come mostly from makeRecord;
 * the loaders in the registry append the id of a record they destroy to a vector, which the tests
 * compare in order. Some tests reach into cache.records, the slots under the handles, to check
 * capacities or free a slot directly. Tests of log lines create a RecordingSlot before the call
 * that logs. The path lookup callback is global state, so the tests that use it set it first.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "loader_fixture.h"
#include "log_test_support.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/tests/fatal_capture.h"
#include "yl_runtime/yl_error.h"

using namespace yorla;

namespace {

// IdCache supplies the cache, the registry and the list of destroyed ids that the tests use by
// bare name.
class ResourceCacheTest : public ::testing::Test, public IdCache {};

const char* nullPath(uint64_t) {
    return nullptr;
}

// Kept outside the tests because the callback receives only an id. The pointer longPath returns
// holds until this string is next assigned.
std::string s_longPath;

const char* longPath(uint64_t) {
    return s_longPath.c_str();
}

} // namespace

TEST_F(ResourceCacheTest, FreedSlotsAreReusedNewestFirstWithNewGenerations) {
    ResourceHandle h[3];
    for (uint64_t i = 0; i < 3; ++i) {
        h[i] = makeRecord(cache, 100 + i, k_typeA);
        EXPECT_EQ(h[i].index(), i);
        EXPECT_NE(h[i].generation(), 0u);
    }
    EXPECT_EQ(cache.getNumberOfResources(), 3u);
    // The free slots act as a stack: h[2] goes first and h[0] last, so slot 0 is on top and the
    // next two records take 0, then 2.
    ResourceHandle gone[] = {h[2], h[0]};
    cache.destroyResources(gone, 2);
    EXPECT_EQ(destroyed, (std::vector<uint64_t>{102, 100}));
    EXPECT_EQ(cache.getNumberOfResources(), 1u);
    // slotCount includes freed slots: one record is live, yet there are still 3 slots.
    EXPECT_EQ(cache.records.slotCount(), 3u);

    ResourceHandle first = makeRecord(cache, 200, k_typeB);
    ResourceHandle second = makeRecord(cache, 201, k_typeB);
    EXPECT_EQ(first.index(), 0u);  // freed last
    EXPECT_EQ(second.index(), 2u); // freed first
    // The index alone is the same as before; the changed generation is what keeps h[0] and h[2]
    // from matching the new records.
    EXPECT_NE(first.generation(), h[0].generation());
    EXPECT_NE(second.generation(), h[2].generation());
    for (ResourceHandle handle : {first, second, h[1]}) {
        EXPECT_TRUE(cache.hasResource(handle));
    }
    // Besides the two destroyed handles, this tries the null handle and index 7, past the 3 slots,
    // paired with a generation that is live elsewhere.
    for (ResourceHandle stale : {h[0], h[2], ResourceHandle{}, ResourceHandle::make(h[1].generation(), 7)}) {
        EXPECT_FALSE(cache.hasResource(stale)) << stale.value;
    }
    EXPECT_EQ(cache.getAssetID(first), AssetID(200));
    EXPECT_EQ(cache.getAssetType(second), k_typeB);
}

// hasResource answers false for a stale handle, while the calls below stop the program, so code
// unsure of a handle has to ask hasResource first.
TEST_F(ResourceCacheTest, StaleHandlesStopTheCheckedAccessors) {
    ResourceHandle stale = makeRecord(cache, 7, k_typeA);
    cache.destroyResources(&stale, 1);
    makeRecord(cache, 8, k_typeA); // the slot lives again under another generation
    ResourceCache* c = &cache;
    EXPECT_FATAL(c->getResourceDataTypeChecked(stale, k_typeA), "Invalid handle");
    EXPECT_FATAL(c->implGetResourceInstance(stale, nullptr), "Invalid handle");
    EXPECT_FATAL(c->getAssetID(stale), "Invalid handle");
    EXPECT_FATAL(c->getAssetType(stale), "Invalid handle");
    EXPECT_FATAL(c->destroyResources(&stale, 1), "Invalid handle");
    // The cache has a single slot, so index 5 tests the bounds and not only the generation.
    EXPECT_FATAL(c->getAssetID(ResourceHandle::make(1, 5)), "Invalid handle");
}

TEST_F(ResourceCacheTest, HasResourceWantsALiveRecord) {
    ResourceHandle only = makeRecord(cache, 9, k_typeA);
    EXPECT_TRUE(cache.hasResource(only));
    cache.destroyResources(&only, 1);
    // Every slot free: nothing is live, whatever the handle says.
    EXPECT_FALSE(cache.hasResource(only));
    EXPECT_EQ(cache.getNumberOfResources(), 0u);
    // A count of 0 makes the null pointer acceptable.
    cache.destroyResources(nullptr, 0);
}

TEST_F(ResourceCacheTest, LookupsScanSlotsInOrder) {
    const uint64_t id = 0xABCDEF;
    // The filler holds slot 0 so that asA lands in slot 1. Destroying the filler then frees slot 0
    // for asB, and slot order becomes the reverse of creation order.
    ResourceHandle filler = makeRecord(cache, 1, k_typeA);
    ResourceHandle asA = makeRecord(cache, id, k_typeA);
    cache.destroyResources(&filler, 1);
    // Created after asA, but in the lower slot.
    ResourceHandle asB = makeRecord(cache, id, k_typeB);
    ASSERT_EQ(asB.index(), 0u);

    EXPECT_EQ(cache.lookupResource(id), asB);
    EXPECT_EQ(cache.lookupResourceTypeChecked(id, k_typeA), asA);
    EXPECT_EQ(cache.lookupResourceTypeChecked(id, k_typeB), asB);
    // The id is present, but not under this type, so the result is null as for an unknown id.
    EXPECT_TRUE(cache.lookupResourceTypeChecked(id, k_typeRef).isNull());
    EXPECT_TRUE(cache.lookupResource(id + 1).isNull());
    EXPECT_EQ(cache.lookupDataTypeChecked(id, k_typeA), cache.implGetResourceInstance(asA, nullptr));
    EXPECT_EQ(cache.lookupDataTypeChecked(id, k_typeRef), nullptr);
    EXPECT_EQ(cache.getResourceDataTypeChecked(asA, k_typeA), cache.implGetResourceInstance(asA, nullptr));
    // A live handle of another type gives null; only an invalid handle stops this call.
    EXPECT_EQ(cache.getResourceDataTypeChecked(asA, k_typeB), nullptr);
    uint64_t type = 0;
    cache.implGetResourceInstance(asB, &type);
    EXPECT_EQ(type, k_typeB);
}

TEST_F(ResourceCacheTest, AFailedDataBlockMakesNoRecord) {
    CountingAllocator failing;
    // Declared after its allocator, so that it is destroyed before it.
    ResourceCache small(nullptr, &registry, failing.get());
    ResourceHandle kept = makeRecord(small, 1, k_typeA);
    // Set only after the first record, when the cache's own arrays already have room, so that the
    // failure falls on the 4096-byte data block.
    failing.failFrom = 4096;
    failing.failures = 1;
    EXPECT_TRUE(small.createResource(2, k_typeA, 4096, 16).isNull());
    EXPECT_EQ(small.getNumberOfResources(), 1u);
    EXPECT_TRUE(small.lookupResource(2).isNull());
    // The next one takes the slot after the first.
    ResourceHandle next = makeRecord(small, 3, k_typeA);
    // Index 1 shows that the failed creation left no slot taken.
    EXPECT_EQ(next.index(), 1u);
    EXPECT_TRUE(small.hasResource(kept));
    // Room for 64 records came with the first one.
    EXPECT_GE(small.records.items.capacity, 64u);
    EXPECT_GE(small.records.generations.capacity, 64u);
    EXPECT_GE(small.records.freeIndices.capacity, 64u);
    ResourceHandle both[] = {kept, next};
    small.destroyResources(both, 2);
}

TEST_F(ResourceCacheTest, ReserveUsesTheSecondCount) {
    // The two counts differ so that the capacities tell which one was used: all three arrays get
    // exactly 200, and 1000 has no effect on them.
    cache.reserve(1000, 200);
    EXPECT_EQ(cache.records.items.capacity, 200u);
    EXPECT_EQ(cache.records.generations.capacity, 200u);
    EXPECT_EQ(cache.records.freeIndices.capacity, 200u);
}

TEST_F(ResourceCacheTest, DestroyRuleAsksOnlyTheFirstNativeLoaderElseTreatsTheDataAsRefCounted) {
    CountingAllocator counting;
    std::vector<uint64_t> secondDestroyed;
    // Handles the same type as the fixture's loader but is registered later. Its own list has to
    // stay empty, which proves that it was not asked.
    IdLoader secondA(k_typeA, &secondDestroyed);
    registry.registerAssetLoader(&secondA);
    ResourceCache counted(nullptr, &registry, counting.get());

    ResourceHandle byLoader = makeRecord(counted, 11, k_typeA);
    // The address is fetched now because the handle is stale after the destruction.
    void* loaderBlock = counted.implGetResourceInstance(byLoader, nullptr);
    counted.destroyResources(&byLoader, 1);
    EXPECT_EQ(destroyed, (std::vector<uint64_t>{11}));
    EXPECT_TRUE(secondDestroyed.empty());
    ASSERT_FALSE(counting.released.empty());
    EXPECT_EQ(counting.released.back(), (std::pair<void*, uint64_t>(loaderBlock, 0)));

    // No loader of the type: the block holds a RefCounted object, destroyed
    // once whatever its count.
    CountedResource::destructions = 0;
    ResourceHandle byCount = counted.createResource(12, k_typeRef, sizeof(CountedResource), 8);
    void* block = counted.implGetResourceInstance(byCount, nullptr);
    // createResource gives only the block, so the object must be built in place before anything
    // destroys it.
    new (block) CountedResource;
    // With a count of 3 the destructor sees 2: one reference is dropped, and the object is
    // destroyed although others remain.
    static_cast<CountedResource*>(block)->referenceCount = 3;
    counted.destroyResources(&byCount, 1);
    EXPECT_EQ(CountedResource::destructions, 1);
    EXPECT_EQ(CountedResource::countAtDestruction, 2u);
    EXPECT_EQ(counting.released.back(), (std::pair<void*, uint64_t>(block, 0)));

    // implDestroyRecord destroys the data but leaves the slot live.
    ResourceHandle kept = makeRecord(counted, 13, k_typeB);
    ResourceRecord record = *static_cast<ResourceRecord*>(counted.records.items.get(kept.index()));
    counted.implDestroyRecord(record);
    EXPECT_EQ(destroyed.back(), 13u);
    EXPECT_TRUE(counted.hasResource(kept));
    // The slot still counts as live after its data is destroyed, so it has to be released by hand;
    // otherwise the record would go on pointing at dead data.
    counted.records.release(kept.index(), kept.generation(), &counted.allocator);
    EXPECT_EQ(counted.getNumberOfResources(), 0u);
}

// Thousands of records created and destroyed at random, with ids shared by
// several records of either type, against a model of the live ones by id: a
// lookup gives the lowest live slot matching, as a walk in slot order does.
// The cache grows first, then churns at about its size through many more ids,
// so slots are reused under other ids while the lookup table keeps its size.
TEST_F(ResourceCacheTest, LookupsByIdAgreeWithAModelOfTheLiveRecords) {
    struct Live {
        ResourceHandle handle;
        uint64_t id;
        uint64_t type;
    };
    std::vector<Live> live; // to pick from at random
    // Holds the same records as live. The two must change together, which is why the code goes
    // through add and forget.
    std::multimap<uint64_t, Live> byId;
    // The fixed seed makes the run repeatable, so a step and id printed on failure can be reached
    // again.
    std::mt19937 random(17);
    // A null type matches any record. The whole range of the id is searched because the multimap
    // keeps equal keys in order of insertion, which is not slot order once slots are reused.
    auto expected = [&](uint64_t id, const uint64_t* type) {
        ResourceHandle first;
        auto [from, to] = byId.equal_range(id);
        for (auto at = from; at != to; ++at) {
            const Live& record = at->second;
            if ((!type || record.type == *type) && (first.isNull() || record.handle.index() < first.index())) {
                first = record.handle;
            }
        }
        return first;
    };
    auto add = [&](const Live& record) {
        live.push_back(record);
        byId.emplace(record.id, record);
    };
    auto forget = [&](size_t at) {
        auto [from, to] = byId.equal_range(live[at].id);
        // Records can share an id, so the handle picks the entry. No check for the end is needed,
        // as a record in live is also in byId.
        while (from->second.handle != live[at].handle) {
            ++from;
        }
        byId.erase(from);
        // The last record fills the gap, which is cheap but changes the order of live: position at
        // now holds another record or none.
        live[at] = live.back();
        live.pop_back();
    };
    // k_typeRef is never created: its lookups find nothing.
    auto agree = [&](uint64_t id) {
        bool same = cache.lookupResource(AssetID(id)) == expected(id, nullptr);
        for (uint64_t type : {k_typeA, k_typeB, k_typeRef}) {
            same = same && cache.lookupResourceTypeChecked(AssetID(id), type) == expected(id, &type);
        }
        return same;
    };
    struct Phase {
        int steps;
        uint32_t createsInFour;
        uint64_t ids;
    };
    // The first phase creates in 3 of 4 steps: about 15000 creations less 5000 destructions leave
    // some 10000 records. The second creates in 2 of 4, so the size stays near that while ids
    // spread from 3000 to 30000.
    const Phase phases[] = {{20000, 3, 3000}, {30000, 2, 30000}};
    for (const Phase& phase : phases) {
        for (int step = 0; step < phase.steps; ++step) {
            uint64_t id = 1 + random() % phase.ids;
            // An empty model forces a creation, since the other branch takes a remainder by
            // live.size().
            if (random() % 4 < phase.createsInFour || live.empty()) {
                uint64_t type = random() % 2 ? k_typeA : k_typeB;
                add({makeRecord(cache, id, type), id, type});
            } else {
                size_t at = random() % live.size();
                // Read before forget, which overwrites this entry.
                id = live[at].id;
                cache.destroyResources(&live[at].handle, 1);
                forget(at);
            }
            ASSERT_TRUE(agree(id)) << step << " " << id;
            // The id just touched was checked above; a second one at random catches harm done to
            // unrelated records.
            uint64_t other = 1 + random() % phase.ids;
            ASSERT_TRUE(agree(other)) << step << " " << other;
        }
        // Guards the test itself: with few slots the agreement would prove little.
        ASSERT_GT(cache.records.slotCount(), 4000u);
    }
    // None of these was created: ids run from 1 to 30000, so the model expects null for them.
    for (uint64_t id : {uint64_t(0), uint64_t(30001), UINT64_MAX}) {
        EXPECT_TRUE(agree(id)) << id;
    }
    for (uint64_t id = 1; id <= 30000; ++id) {
        ASSERT_TRUE(agree(id)) << id;
    }

    // A slot freed behind the cache's back is not found, and once taken by
    // another id it is found under the new id only.
    ResourceHandle moved = live.back().handle;
    // Has to be copied before forget removes the entry it comes from.
    uint64_t oldId = live.back().id;
    forget(live.size() - 1);
    // destroyResources is passed by here. The data goes first, while the record can still be read
    // from its slot, and release then frees the slot.
    cache.implDestroyRecord(*static_cast<ResourceRecord*>(cache.records.items.get(moved.index())));
    cache.records.release(moved.index(), moved.generation(), &cache.allocator);
    EXPECT_TRUE(agree(oldId));
    // The id 50000 is beyond both phases, so no other record shares it. The slot freed last is the
    // first reused, which the next line makes sure of.
    ResourceHandle taken = makeRecord(cache, 50000, k_typeA);
    ASSERT_EQ(taken.index(), moved.index());
    add({taken, 50000, k_typeA});
    EXPECT_TRUE(agree(50000));
    EXPECT_TRUE(agree(oldId));
    cache.destroyResources(&taken, 1);
    forget(live.size() - 1);
    EXPECT_TRUE(agree(50000));

    // Emptied record by record, the cache finds nothing, then files anew.
    std::vector<Live> all;
    // From here on byId is no longer kept in step, so the checks below ask the cache directly and
    // not through agree.
    all.swap(live);
    for (const Live& record : all) {
        cache.destroyResources(&record.handle, 1);
    }
    for (const Live& record : all) {
        ASSERT_TRUE(cache.lookupResource(AssetID(record.id)).isNull()) << record.id;
    }
    // An id used before is filed again, to show that emptying the cache left its lookup in working
    // order.
    ResourceHandle again = makeRecord(cache, all.front().id, k_typeB);
    EXPECT_EQ(cache.lookupResourceTypeChecked(AssetID(all.front().id), k_typeB), again);
    cache.destroyResources(&again, 1);
}

TEST_F(ResourceCacheTest, DisposingAnEmptyCacheLogsNothing) {
    RecordingSlot slot(0, YL_LOG_DEBUG);
    // Three ways to hold no record are disposed of: never used, emptied by hand and, last, the
    // fixture's own cache.
    ResourceCache empty(nullptr, &registry, nullptr);
    empty.dispose();
    ResourceHandle gone = makeRecord(empty, 5, k_typeA);
    empty.destroyResources(&gone, 1);
    empty.dispose();
    cache.dispose();
    EXPECT_TRUE(slot.recorder.entries().empty());
}

TEST(ResourceCacheLeaks, EachRemainingRecordIsReportedAndDestroyed) {
    LoaderWorld world;
    world.asset("levels/listed.world", k_typeA);
    world.open();
    std::vector<uint64_t> destroyed;
    // The one type here that the leak line prints by name, as World; the others come out as
    // <Unknown AssetType>.
    const uint64_t worldType = 0x39d2cb178ec57eec;
    IdLoader a(k_typeA, &destroyed), unknown(k_typeB, &destroyed), worldLoader(worldType, &destroyed);
    for (AssetLoader* loader : std::vector<AssetLoader*>{&a, &unknown, &worldLoader}) {
        world.registry.registerAssetLoader(loader);
    }
    // With no callback the path comes from the assets the world lists, and an id not listed there
    // gives <path lookup failed>.
    ylErr_setAssetPathLookupCallback(nullptr);
    CountedResource::destructions = 0;

    struct Case {
        uint64_t id;
        uint64_t type;
        std::string line;
    };
    const uint64_t listed = idOf("levels/listed.world");
    char listedText[64];
    snprintf(listedText, sizeof(listedText), "%" PRIx64, listed);
    // Ids are printed in hex without prefix or padding, 0xfeed as feed. Id 0 reads <null> and not
    // as a failed lookup. The beef row has a type without a loader, so its data is destroyed as a
    // RefCounted object.
    const std::vector<Case> cases = {
        {listed, worldType, "Leaked resource: World " + std::string(listedText) + " (levels/listed.world)"},
        {0xfeed, k_typeB, "Leaked resource: <Unknown AssetType> feed (<path lookup failed>)"},
        {0, k_typeA, "Leaked resource: <Unknown AssetType> 0 (<null>)"},
        {0xbeef, k_typeRef, "Leaked resource: <Unknown AssetType> beef (<path lookup failed>)"},
    };
    for (const Case& c : cases) {
        if (c.type == k_typeRef) {
            ResourceHandle handle = world.cache->createResource(c.id, c.type, sizeof(CountedResource), 8);
            // Disposal will run the destructor of this object, so the block must hold a real one
            // and not raw bytes.
            new (world.cache->implGetResourceInstance(handle, nullptr)) CountedResource;
        } else {
            makeRecord(*world.cache, c.id, c.type);
        }
    }
    EXPECT_STREQ(world.cache->getAssetPath(world.cache->lookupResource(listed)), "levels/listed.world");
    EXPECT_STREQ(world.cache->getAssetPath(world.cache->lookupResource(0xfeed)), "<path lookup failed>");
    // An index that fits no slot gives a text here, whereas getAssetID stops on such a handle.
    EXPECT_STREQ(world.cache->getAssetPath(ResourceHandle::make(1, 999)), "<null>");

    RecordingSlot slot(0, YL_LOG_DEBUG);
    world.cache->dispose();
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), cases.size());
    // The records took slots 0 to 3 in the order of the cases, and the warnings come in that same
    // order, with no source file or line.
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(entries[i].message, cases[i].line);
        EXPECT_EQ(entries[i].level, YL_LOG_WARNING);
        EXPECT_EQ(entries[i].file, "(null)");
        EXPECT_EQ(entries[i].line, 0);
    }
    // Only three ids are listed because the fourth record has no loader to note it; the
    // destruction count below covers that one.
    EXPECT_EQ(destroyed, (std::vector<uint64_t>{listed, 0xfeed, 0}));
    EXPECT_EQ(CountedResource::destructions, 1);
    EXPECT_EQ(world.cache->getNumberOfResources(), 0u);
    EXPECT_EQ(world.cache->records.slotCount(), 0u);

    // The cache works again after disposal.
    ResourceHandle again = makeRecord(*world.cache, 0xfeed, k_typeB);
    // Disposal dropped the slots and did not merely free them, so numbering starts at 0 again.
    EXPECT_EQ(again.index(), 0u);
    world.cache->destroyResources(&again, 1);
}

TEST_F(ResourceCacheTest, LeakLinesTakeTheLookupCallbacksTextAndKeepTo256Bytes) {
    // A callback that returns null gives "path unknown", a different text from the one used when
    // no callback is set.
    ylErr_setAssetPathLookupCallback(nullPath);
    makeRecord(cache, 0x10, k_typeA);
    {
        RecordingSlot slot(0);
        cache.dispose();
        EXPECT_EQ(slot.recorder.messages(), (std::vector<std::string>{"Leaked resource: <Unknown AssetType> 10 (path unknown)"}));
    }

    // The line is formatted into 256 bytes: 255 characters stay whole, more are cut.
    ylErr_setAssetPathLookupCallback(longPath);
    const std::string prefix = "<Unknown AssetType> 10 (";
    // The lengths lie on both sides of the limit: 255 characters and a NUL just fill 256 bytes,
    // while 256 characters no longer fit.
    for (size_t full : {size_t(254), size_t(255), size_t(256), size_t(300)}) {
        // The prefix has 24 characters and the closing bracket is one more, so a full length of
        // 255 needs 230 letters.
        s_longPath = std::string(full - prefix.size() - 1, 'p');
        std::string text = prefix + s_longPath + ")";
        ASSERT_EQ(text.size(), full);
        makeRecord(cache, 0x10, k_typeA);
        RecordingSlot slot(0);
        cache.dispose();
        std::vector<std::string> messages = slot.recorder.messages();
        ASSERT_EQ(messages.size(), 1u);
        // The limit applies to the text after this heading, so the heading is cut off before
        // measuring.
        std::string logged = messages[0].substr(strlen("Leaked resource: "));
        if (full < 256) {
            EXPECT_EQ(logged, text);
        } else {
            // The exact place of the cut is left open between 250 and 255 characters; what remains
            // must be an unchanged beginning of the text.
            EXPECT_LT(logged.size(), 256u);
            EXPECT_GE(logged.size(), 250u);
            EXPECT_EQ(text.compare(0, logged.size(), logged), 0);
        }
    }
    // The callback is global and would otherwise stay set for the tests that run after this one.
    ylErr_setAssetPathLookupCallback(nullptr);
}

// Two worlds that share S: W1 needs T1 and S, W2 needs T2 and S.
TEST(ResourceCacheUnload, DependenciesGoUnlessAKeptAssetNeedsThem) {
    struct Case {
        const char* name;
        std::vector<const char*> assets; // null: asset 0; one: the single-asset call
        std::vector<const char*> keep;
        bool secondType; // W1 also has a record of another type
        std::vector<const char*> destroyed;
        const char* log;
    };
    // In the first row W1 needs T1 and S, but the kept W2 also needs S, so only T1 and W1 go.
    // Dependencies are destroyed before the asset that needs them. With both worlds unloaded, S
    // goes once, along with W1, which reaches it first. In the last row keeping W1 also keeps T1
    // and S, though T1 was asked for by name.
    const Case cases[] = {
        {"keep W2", {"W1"}, {"W2"}, false, {"T1", "W1"}, "Unloading 2 resources"},
        {"keep nothing", {"W1"}, {}, false, {"T1", "S", "W1"}, "Unloading 3 resources"},
        {"asset 0", {nullptr}, {"W1", "W2"}, false, {}, "Unloading 0 resources"},
        {"keep 0 and W2", {"W1"}, {nullptr, "W2"}, false, {"T1", "W1"}, "Unloading 2 resources"},
        {"two types", {"W1"}, {"W2"}, true, {"T1", "W1"}, "Unloading 2 resources"},
        {"both worlds", {"W1", "W2"}, {}, false, {"T1", "S", "W1", "T2", "W2"}, "Unloading 5 resources"},
        {"0, W2 and T1, keep W1", {nullptr, "W2", "T1"}, {"W1"}, false, {"T2", "W2"}, "Unloading 2 resources"},
    };
    LoaderWorld world;
    world.asset("T1", k_typeA);
    world.asset("T2", k_typeA);
    world.asset("S", k_typeA);
    world.asset("W1", k_typeA, 64, {"T1", "S"});
    world.asset("W2", k_typeA, 64, {"T2", "S"});
    world.open();
    std::vector<uint64_t> destroyed;
    IdLoader a(k_typeA, &destroyed), b(k_typeB, &destroyed);
    world.registry.registerAssetLoader(&a);
    world.registry.registerAssetLoader(&b);
    auto id = [](const char* path) { return path ? AssetID(idOf(path)) : AssetID(); };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceCache& cache = *world.cache;
        // The order of creation differs from the expected orders of destruction, so a plain walk
        // through the slots would not pass.
        for (const char* path : {"W1", "T1", "S", "W2", "T2"}) {
            makeRecord(cache, idOf(path), k_typeA);
        }
        ResourceHandle extra;
        if (c.secondType) {
            // Created last, so it sits in a higher slot than the k_typeA record of W1, and a
            // lookup by id alone finds the other one first.
            extra = makeRecord(cache, idOf("W1"), k_typeB);
        }
        std::vector<AssetID> keep;
        for (const char* path : c.keep) {
            keep.push_back(id(path));
        }
        // The dispose at the end of the previous case added its own ids to this list.
        destroyed.clear();
        RecordingSlot slot(0);
        if (c.assets.size() == 1) {
            resourceCache_unloadDependencies(cache, id(c.assets[0]), keep);
        } else {
            std::vector<AssetID> assets;
            for (const char* path : c.assets) {
                assets.push_back(id(path));
            }
            resourceCache_unloadDependencies(cache, assets, keep);
        }
        std::vector<uint64_t> expected;
        for (const char* path : c.destroyed) {
            expected.push_back(idOf(path));
        }
        EXPECT_EQ(destroyed, expected);
        EXPECT_EQ(slot.recorder.messages(), (std::vector<std::string>{c.log}));
        EXPECT_EQ(cache.getNumberOfResources(), 5 + (c.secondType ? 1u : 0u) - expected.size());
        // Unloading W1 destroys one record of that id, the one in the lower slot. The second stays
        // live and becomes what a lookup by id returns.
        if (c.secondType) {
            EXPECT_TRUE(cache.hasResource(extra));
            EXPECT_EQ(cache.lookupResource(idOf("W1")), extra);
        }
        // Clears the survivors so that the next case starts without records. The leak lines this
        // logs come after the messages were compared and do not disturb them.
        cache.dispose();
    }
}
