/*
 * Tests an interner that gives each distinct text one stored copy, an index in order of first
 * interning and a 64-bit hash. Releasing a text leaves a hole at its index, and later texts still
 * go to the end; many checks here rest on that rule. Recording allocators show where memory comes
 * from and that it all goes back, while random and large runs are compared with a std::map. The
 * serialization tests save an interner, load it into another and compare texts and indexes, holes
 * included. A last test covers the wrapper that hands out the interner under a lock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "s11n_test_support.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"
#include "yl_core/string_interner.h"
#include "yl_core/string_interner_s11n.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// MurmurHash64A, seed 0, written out from its published definition.
uint64_t referenceMurmur64(const std::string& bytes) {
    const uint64_t m = 0xC6A4A7935BD1E995ull;
    // With seed 0 only the length enters the start value. For an empty text h is 0 and stays 0
    // through each later step, which is why the empty text hashes to 0.
    uint64_t h = bytes.size() * m;
    size_t words = bytes.size() / 8;
    for (size_t w = 0; w < words; ++w) {
        uint64_t k = 0;
        // Going from byte 7 down to 0 builds the word as little-endian on any host.
        for (int b = 7; b >= 0; --b) {
            k = (k << 8) | uint8_t(bytes[w * 8 + b]);
        }
        k *= m;
        k ^= k >> 47;
        k *= m;
        h ^= k;
        h *= m;
    }
    size_t tail = bytes.size() % 8;
    if (tail) {
        for (size_t b = 0; b < tail; ++b) {
            // Leftover bytes go in lowest first: a tail of three uses shifts 0, 8 and 16. With no
            // tail the extra multiplication must be skipped too, or the hash changes.
            h ^= uint64_t(uint8_t(bytes[words * 8 + b])) << (8 * b);
        }
        h *= m;
    }
    h ^= h >> 47;
    h *= m;
    h ^= h >> 47;
    return h;
}

TEST(StringInterner, SameTextGivesSameCopyIndexAndHash) {
    RecordingAllocator recorder;
    StringInterner interner(&recorder.allocator);
    const char* first = interner.intern("Alpha");
    int index = interner.internIndex("Alpha");
    uint64_t hash = interner.internHash("Alpha");
    EXPECT_STREQ(first, "Alpha");
    // The temporary string has another address, so a match here means the texts were compared by
    // content.
    EXPECT_EQ(interner.intern(std::string("Alpha").c_str()), first);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(hash, referenceMurmur64("Alpha"));
    EXPECT_EQ(stringInterner_hash("Alpha"), hash);

    // Case matters; the length form interns the prefix only.
    EXPECT_EQ(interner.internIndex("alpha"), 1);
    EXPECT_EQ(interner.internIndex("Alphabet", 5), 0);
    EXPECT_EQ(interner.internIndex("Alphabet", 3), 2);
    EXPECT_STREQ(interner.at(2), "Alp");
    // Only prefixes of "Alphabet" were interned, as "Alpha" and "Alp", so the whole word is still
    // unknown.
    EXPECT_EQ(interner.find("Alphabet"), -1);
    const char* text = "Alphabet";
    EXPECT_EQ(interner.find(text, text + 3), 2);
    EXPECT_EQ(interner.find(StringView("Alp")), 2);
    EXPECT_TRUE(interner.contains(StringView("alpha")));
    EXPECT_FALSE(interner.contains(StringView("ALPHA")));

    // The empty text: hash 0, at the next index.
    EXPECT_EQ(interner.internHash(""), 0u);
    EXPECT_EQ(interner.find(""), 3);
    EXPECT_EQ(interner.count(), 4u);
}

TEST(StringInterner, TextWithEmbeddedNulIsAddedEachTime) {
    StringInterner interner;
    const char bytes[] = {'a', 0, 'b'};
    // The copy reads as "a" up to its NUL and so does not match the three bytes. Each interning
    // therefore adds an entry, and a lookup finds none.
    int first = interner.internIndex(bytes, 3);
    int second = interner.internIndex(bytes, 3);
    EXPECT_NE(first, second);
    EXPECT_EQ(interner.find(bytes, 3), -1);
    // Although the copy reads as "a", it was filed under the hash of all three bytes.
    EXPECT_EQ(interner.find("a"), -1);
    // Released under the hash it was filed under, so the chain of that hash
    // holds no released entry afterwards.
    interner.unintern(first);
    EXPECT_EQ(interner.internIndex(bytes, 3), second + 1);
    EXPECT_EQ(interner.find(bytes, 3), -1);
}

TEST(StringInterner, NullConstructedSetsUpOnFirstInterningOnly) {
    StringInterner interner;
    // Lookups on an interner that is not set up must answer "not found" without allocating
    // anything.
    EXPECT_EQ(interner.find("x"), -1);
    EXPECT_EQ(interner.findIndex(stringInterner_hash("x")), -1);
    // Zero is the hash of the empty text, not a marker for "none", and that text has not been
    // interned here.
    EXPECT_EQ(interner.findString(0), nullptr);
    EXPECT_FALSE(interner.isSetUp());
    EXPECT_EQ(interner.allocator(), nullptr);
    // The first interning sets up the storage and, with no allocator given, settles on the default
    // one.
    EXPECT_EQ(interner.internIndex("x"), 0);
    EXPECT_TRUE(interner.isSetUp());
    EXPECT_EQ(interner.allocator(), ylMemory_defaultAllocator());
}

TEST(StringInterner, UninternKeepsOtherIndexesAndNeverReusesOne) {
    StringInterner interner;
    const char* names[] = {"zero", "one", "two"};
    interner.internArray(names, 3);
    interner.unintern(1);
    EXPECT_EQ(interner.at(1), nullptr);
    EXPECT_EQ(interner.find("one"), -1);
    EXPECT_EQ(interner.findIndex(stringInterner_hash("one")), -1);
    EXPECT_EQ(interner.find("zero"), 0);
    EXPECT_EQ(interner.find("two"), 2);
    // "one" returns at the end, at index 3, and index 1 stays a hole. Callers can therefore keep
    // an index without it ever coming to mean another text.
    EXPECT_EQ(interner.internIndex("one"), 3);
    EXPECT_EQ(interner.internIndex("three"), 4);
    // Released or out of range: nothing happens.
    interner.unintern(1);
    interner.unintern(-1);
    interner.unintern(99);
    // The count includes the hole: zero, the hole, two, one, three.
    EXPECT_EQ(interner.count(), 5u);

    // Disposing forgets all texts, so indexes start at 0 again, and the interner can be used anew.
    interner.dispose();
    EXPECT_FALSE(interner.isSetUp());
    EXPECT_EQ(interner.count(), 0u);
    EXPECT_EQ(interner.find("zero"), -1);
    EXPECT_EQ(interner.internIndex("two"), 0);
}

TEST(StringInterner, FindByHashWalksTheChainWithoutComparingTexts) {
    StringInterner interner;
    const char* ab = interner.intern("ab");
    interner.intern("cd");
    uint64_t hashAb = stringInterner_hash("ab");
    EXPECT_EQ(interner.findString(hashAb), ab);
    EXPECT_EQ(interner.findIndex(hashAb), 0);
    EXPECT_EQ(interner.findIndex(stringInterner_hash("cd")), 1);
    EXPECT_EQ(interner.findString(stringInterner_hash("ef")), nullptr);

    // A second text whose hash equals "ab"'s: its copy reads "ab" up to the
    // NUL. Filed under that hash, it is the newer one and is found first.
    const char bytes[] = {'a', 'b', 0, 'x'};
    // The hash is passed in by the caller and taken as it is, which lets two entries share one
    // hash without finding a real collision.
    const char* twin = interner.intern(bytes, bytes + 4, hashAb);
    EXPECT_NE(twin, ab);
    EXPECT_EQ(interner.findString(hashAb), twin);
    EXPECT_EQ(interner.findIndex(hashAb), 2);
}

TEST(StringInterner, FewShortNamesTakeFourBlocksAndLongTextFallsBack) {
    // Declared outside the inner scope so that it outlives the interner and can show that the
    // destructor returned every block.
    RecordingAllocator recorder;
    {
        StringInterner interner(&recorder.allocator);
        // Four entries fill the array's first 64 bytes.
        for (const char* name : {"position", "rotation", "scale", "velocity"}) {
            interner.intern(name);
        }
        EXPECT_EQ(recorder.live.size(), 4u); // ring, array, buckets, chain
        // As many calls as live blocks: nothing was regrown or released while the four names went
        // in.
        EXPECT_EQ(recorder.calls.size(), 4u);
        EXPECT_EQ(recorder.calls[0], (RecordingAllocator::Call{'a', 1024, 0}));

        // 2000 characters cannot fit in the 1024-byte ring, so the copy gets a block of its own
        // from the backing allocator.
        std::string long_(2000, 'q');
        const char* copy = interner.intern(long_.c_str());
        EXPECT_EQ(copy, long_);
        EXPECT_FALSE(ylAllocator_pointerIsFromScratch(&interner.storage, copy));
        // The fifth entry also outgrows the array's first 64 bytes, but the larger array takes the
        // place of the old one. Only the long text adds a live block.
        EXPECT_EQ(recorder.live.size(), 5u);
        EXPECT_EQ(interner.find(long_.c_str()), 4);
    }
    EXPECT_TRUE(recorder.live.empty());
}

TEST(StringInterner, SetAllocatorAfterDisposeUsesThatAllocator) {
    // Both allocators are declared before the interners, so they still exist when the interners'
    // destructors release memory.
    RecordingAllocator first, second;
    StringInterner interner(&first.allocator);
    interner.intern("a");
    interner.dispose();
    EXPECT_TRUE(first.live.empty());
    interner.setAllocator(&second.allocator);
    EXPECT_EQ(interner.allocator(), &second.allocator);
    EXPECT_EQ(interner.internIndex("b"), 0);
    // After the switch nothing may be taken from the first allocator, not even for the new
    // storage.
    EXPECT_TRUE(first.live.empty());
    interner.dispose();
    EXPECT_TRUE(second.live.empty());

    // On an interner set up without texts the old ring is released.
    StringInterner fresh(&first.allocator);
    fresh.setAllocator(&second.allocator);
    EXPECT_TRUE(first.live.empty());
}

// Random interning, lookups and releases against a map model; long texts go
// past the ring so both storage paths take part.
TEST(StringInterner, AgreesWithMapModel) {
    RecordingAllocator recorder;
    StringInterner interner(&recorder.allocator);
    // A fixed seed makes the sequence the same in every run, so a failing step can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> pool;
    for (int i = 0; i < 400; ++i) {
        // Every fiftieth text has 600 to 950 letters before its number, the others at most 23.
        // Three letters and a number that repeats after 150 let short texts coincide, and the
        // model treats those as one.
        size_t length = i % 50 == 0 ? 600 + i : random() % 24;
        std::string text;
        for (size_t c = 0; c < length; ++c) {
            text.push_back(char('a' + random() % 3));
        }
        pool.push_back(text + std::to_string(i % 150));
    }
    // The model maps live texts to their index. byIndex remembers the text first given each index
    // and never shrinks; copies holds the stored pointer, or null once released.
    std::map<std::string, int> model;
    std::vector<std::string> byIndex;
    std::vector<const char*> copies;
    for (int step = 0; step < 6000; ++step) {
        const std::string& text = pool[random() % pool.size()];
        auto known = model.find(text);
        // Half the steps intern, a quarter look up and a quarter release.
        switch (random() % 4) {
            case 0:
            case 1: {
                int index = interner.internIndex(text.c_str());
                if (known == model.end()) {
                    // byIndex.size() is the next index even after releases, because holes are not
                    // filled.
                    ASSERT_EQ(index, int(byIndex.size()));
                    model[text] = index;
                    byIndex.push_back(text);
                    copies.push_back(interner.at(uint32_t(index)));
                } else {
                    ASSERT_EQ(index, known->second);
                }
                // The stored copy must not move while its text is live, however much the interner
                // grows in between.
                ASSERT_EQ(interner.at(uint32_t(index)), copies[size_t(index)]);
                break;
            }
            case 2:
                ASSERT_EQ(interner.find(text.c_str()), known == model.end() ? -1 : known->second);
                break;
            case 3:
                if (known != model.end()) {
                    // The index is read through the iterator before erase invalidates it.
                    interner.unintern(known->second);
                    copies[size_t(known->second)] = nullptr;
                    model.erase(known);
                }
                break;
        }
    }
    ASSERT_EQ(interner.count(), byIndex.size());
    for (uint32_t i = 0; i < interner.count(); ++i) {
        auto known = model.find(byIndex[i]);
        // A text released and interned again is in the model under a later index. Its old slot
        // must then be a hole, so finding the text alone is not enough.
        bool live = known != model.end() && known->second == int(i);
        if (live) {
            EXPECT_EQ(std::string(interner.at(i)), byIndex[i]);
            // Looking up by the hash computed in this test ties the interner to the published
            // algorithm, not merely to its own hash function.
            EXPECT_EQ(interner.findIndex(referenceMurmur64(byIndex[i])), int(i));
        } else {
            EXPECT_EQ(interner.at(i), nullptr);
        }
    }
}

// A hundred thousand names (the index doubles its buckets many times on the
// way), some released and interned again, against a map: indexes in first
// interning order, the same copy each time, lookups by text and by hash.
TEST(StringInterner, ManyNamesAgreeWithAMapModel) {
    StringInterner interner(ylMemory_defaultAllocator());
    std::map<std::string, int> model;
    std::vector<const char*> copies;
    for (int i = 0; i < 100000; ++i) {
        // 7919 and 100003 are both prime, so the remainders differ for every i in the loop and
        // come in scattered order: i = 1 gives 7919, i = 13 gives 102947 - 100003 = 2944. The
        // largest product, about 792 million, still fits in an int.
        std::string text = "name_" + std::to_string(i * 7919 % 100003);
        ASSERT_EQ(interner.internIndex(text.c_str()), i);
        model[text] = i;
        copies.push_back(interner.at(uint32_t(i)));
        // Each tenth step releases the index five back: 4 at i = 9, 14 at i = 19.
        if (i % 10 == 9) {
            // The text is read from the stored copy, so this must come before the release that
            // gives the copy up.
            model.erase(std::string(copies[size_t(i - 5)]));
            interner.unintern(i - 5);
            copies[size_t(i - 5)] = nullptr;
        }
    }
    // Every third name is tried again. Those released earlier, such as i = 24, miss and go to the
    // end; the rest must still have their first index and copy.
    for (int i = 0; i < 100000; i += 3) {
        std::string text = "name_" + std::to_string(i * 7919 % 100003);
        auto known = model.find(text);
        if (known == model.end()) {
            ASSERT_EQ(interner.find(text.c_str()), -1) << text;
            ASSERT_EQ(interner.findIndex(referenceMurmur64(text)), -1) << text;
            int index = interner.internIndex(text.c_str());
            ASSERT_EQ(index, int(interner.count()) - 1);
            model[text] = index;
        } else {
            ASSERT_EQ(interner.internIndex(text.c_str()), known->second) << text;
            // copies has no entries for names interned again in this loop. Each name comes up only
            // once here, so the index used is always below 100000.
            ASSERT_EQ(interner.intern(text.c_str()), copies[size_t(known->second)]);
            ASSERT_EQ(interner.findIndex(referenceMurmur64(text)), known->second) << text;
        }
    }
    for (const auto& [text, index] : model) {
        ASSERT_EQ(interner.find(text.c_str()), index) << text;
        ASSERT_STREQ(interner.at(uint32_t(index)), text.c_str());
    }
    // The remainders stay below 100003, so this name was never made.
    EXPECT_EQ(interner.find("name_100003"), -1);
}

// The chunk: identifier, u32 count, each text as u32 length and bytes.
std::string binaryChunk(const std::vector<std::string>& texts) {
    const uint64_t identifier = 0x3047D0C2DECD34C7ull;
    // The identifier goes in as the host's own byte order lays it out.
    std::string out(reinterpret_cast<const char*>(&identifier), 8);
    out += u32Bytes(uint32_t(texts.size()));
    for (const std::string& text : texts) {
        // An empty text is a zero length with no bytes after it. A chunk with just "a" takes 8 + 4
        // + 4 + 1 = 17 bytes.
        out += u32Bytes(uint32_t(text.size())) + text;
    }
    return out;
}

void expectSameTexts(const StringInterner& loaded, const StringInterner& saved) {
    // Stops here on a mismatch, since the loop reads both interners up to the saved count.
    ASSERT_EQ(loaded.count(), saved.count());
    for (uint32_t i = 0; i < saved.count(); ++i) {
        EXPECT_STREQ(loaded.at(i), saved.at(i));
        // The saved text is hashed at every index, so the saved interner must have no released
        // entries.
        EXPECT_EQ(loaded.findIndex(stringInterner_hash(saved.at(i))), int(i));
    }
}

TEST(StringInternerS11n, ChunkRoundTripInBothEncodings) {
    StringInterner saved;
    // The quotes need escaping in the JSON form, and the empty text must survive as an entry of
    // its own.
    const char* names[] = {"alpha", "with \"quotes\"", ""};
    saved.internArray(names, 3);
    BinaryS11nToken binary;
    JSONS11nToken json;
    for (S11nToken* token : {static_cast<S11nToken*>(&binary), static_cast<S11nToken*>(&json)}) {
        RecordingSink sink;
        StringInternerS11n::save(sink, *token, saved);
        // Only the binary form is compared byte for byte; the JSON form has to pass the round trip
        // alone.
        if (token == &binary) {
            EXPECT_EQ(sink.bytes, binaryChunk({"alpha", "with \"quotes\"", ""}));
        }
        // Loading replaces what was there and keeps the backing allocator.
        RecordingAllocator recorder;
        StringInterner loaded(&recorder.allocator);
        loaded.intern("old");
        BytesSource source(sink.bytes);
        StringInternerS11n::load(source, *token, loaded);
        EXPECT_EQ(loaded.allocator(), &recorder.allocator);
        expectSameTexts(loaded, saved);
        EXPECT_EQ(loaded.find("old"), -1);
    }
}

TEST(StringInternerS11n, WrongChunkStops) {
    BinaryS11nToken token;
    std::string bytes = binaryChunk({"a"});
    // One flipped bit in the identifier is enough for the load to stop, though the texts behind it
    // are intact.
    bytes[0] ^= 1;
    StringInterner interner;
    EXPECT_DATA_ERROR(
        {
            BytesSource source(bytes);
            StringInternerS11n::load(source, token, interner);
        },
        "Unexpected chunk type, expected=.*, actual=.*");
}

// Released entries keep every later text at its index. A hole is written as
// the empty text, so the first one loads as the empty text unless the
// interner holds that text further on, which keeps its own index.
TEST(StringInternerS11n, HolesKeepLaterIndexes) {
    const char* hole = nullptr;
    // The loaded list gives the text expected at each index, with null for a hole. In "two holes"
    // the saved texts are a, "", "", d: the first empty one takes index 1, and the second cannot
    // take index 2 as well. In "hole before the empty text" the real empty text keeps index 2, so
    // index 1 stays a hole.
    struct Case {
        const char* label;
        std::vector<const char*> texts;
        std::vector<int> released;
        std::vector<const char*> loaded;
    } cases[] = {
        {"one hole", {"a", "b", "c"}, {1}, {"a", "", "c"}},
        {"two holes", {"a", "b", "c", "d"}, {1, 2}, {"a", "", hole, "d"}},
        {"hole before the empty text", {"a", "b", "", "c"}, {1}, {"a", hole, "", "c"}},
        {"holes after the empty text", {"", "a", "b", "c"}, {1, 2}, {"", hole, hole, "c"}},
        {"every entry released", {"a", "b"}, {0, 1}, {"", hole}},
    };
    BinaryS11nToken token;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StringInterner saved;
        for (const char* text : c.texts) {
            saved.intern(text);
        }
        for (int index : c.released) {
            saved.unintern(index);
        }
        RecordingSink sink;
        StringInternerS11n::save(sink, token, saved);
        StringInterner loaded;
        BytesSource source(sink.bytes);
        StringInternerS11n::load(source, token, loaded);
        // Holes count as entries, so the loaded count equals the saved one even when every text
        // was released.
        ASSERT_EQ(loaded.count(), uint32_t(c.loaded.size()));
        for (uint32_t i = 0; i < loaded.count(); ++i) {
            if (c.loaded[i]) {
                EXPECT_STREQ(loaded.at(i), c.loaded[i]) << i;
                // Looking the text up must lead back to this index, which also proves that the
                // empty text sits at one index only.
                EXPECT_EQ(loaded.find(c.loaded[i]), int(i)) << i;
            } else {
                EXPECT_EQ(loaded.at(i), nullptr) << i;
            }
        }
        // New texts go after every loaded index.
        EXPECT_EQ(loaded.internIndex("new"), int(c.texts.size()));
    }
}

TEST(MutexedStringInterner, ForwardsAndDetaches) {
    // Declared before the wrapper, which only points to it, so the interner is destroyed last.
    StringInterner interner;
    MutexedStringInterner wrapper(&interner);
    EXPECT_EQ(wrapper.internIndex("a"), 0);
    const char* b = wrapper.intern(StringView("b"));
    EXPECT_EQ(b, interner.at(1));
    EXPECT_EQ(wrapper.internHash("a"), stringInterner_hash("a"));
    EXPECT_EQ(wrapper.findString(stringInterner_hash("b")), interner.at(1));
    EXPECT_EQ(wrapper.findIndex(stringInterner_hash("b")), 1);
    // Locking hands out the wrapped interner itself, so several calls can run under one lock; the
    // same pointer goes back to unlock.
    StringInterner* locked = wrapper.lock();
    EXPECT_EQ(locked, &interner);
    wrapper.unlock(locked);
    // shut returns the interner and detaches it, so a second call has nothing left to return.
    EXPECT_EQ(wrapper.shut(), &interner);
    EXPECT_EQ(wrapper.shut(), nullptr);
}

} // namespace
