/*
 * Tests the document, a single growing buffer of nodes that callers address through 32-bit values.
 * A value holds the node's byte offset in its upper 29 bits and the type in its low three, so
 * values outlive a move of the buffer while raw pointers into it do not. The tests build documents
 * through the add calls, read them back through lookups, walks and field conversion, then save
 * them to an image and load that again. An image is the node buffer, the string index and a
 * 12-byte trailer, and a loaded document takes over the block it was given. A recording allocator
 * sits under most tests to show block sizes, moves and leaks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "yl_runtime/yl_document.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_json.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_typeinfo.h"

#include "log_test_support.h"

namespace {

// An allocator that records every call; with `canResize` it also offers a
// resize callback that grows blocks by moving them. New bytes are never zero,
// so that bytes a document leaves unwritten show in what it saves.
class RecordingAllocator {
public:
    // Without the resize callback the field stays null, and a growing document has to allocate,
    // copy and release instead.
    explicit RecordingAllocator(bool canResize = false) {
        record.alloc = alloc;
        record.dealloc = dealloc;
        record.resize = canResize ? resize : nullptr;
        // The object's own address is stored as an integer, and the callbacks receive a pointer to
        // this field. A copy of the object would still lead back to the original, so the allocator
        // has to stay where it was built.
        record.state = reinterpret_cast<uintptr_t>(this);
    }
    // The document must be destroyed before its allocator goes away, since a block still alive
    // here fails the test.
    ~RecordingAllocator() { EXPECT_TRUE(live.empty()) << live.size() << " blocks leaked"; }

    YlAllocator record;
    // Sizes as requested, noted before the allocation is tried. Blocks replaced by the resize
    // callback appear neither here nor in the releases, only in the resizes.
    std::vector<uint64_t> allocations;
    std::vector<uint64_t> releases; // sizes given on release
    std::vector<std::pair<uint64_t, uint64_t>> resizes;
    // Live blocks with their requested sizes; whatever is left at destruction is a leak.
    std::map<void*, uint64_t> live;

private:
    static RecordingAllocator* self(void* state) {
        return reinterpret_cast<RecordingAllocator*>(*static_cast<uintptr_t*>(state));
    }
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        RecordingAllocator* a = self(state);
        a->allocations.push_back(size);
        void* block = nullptr;
        // posix_memalign takes no alignment below the size of a pointer, so smaller requests are
        // raised. An empty request gets one byte, which gives it a block of its own to release.
        if (posix_memalign(&block, alignment < sizeof(void*) ? sizeof(void*) : alignment, size ? size : 1) !=
            0) {
            return nullptr;
        }
        memset(block, 0xAB, size);
        a->live[block] = size;
        return block;
    }
    static void dealloc(void* state, void* block, uint64_t size) {
        RecordingAllocator* a = self(state);
        // A null block is ignored and leaves no entry, so the release list holds real blocks only.
        if (!block) {
            return;
        }
        a->releases.push_back(size);
        a->live.erase(block);
        free(block);
    }
    // The block moves on each successful call, even if it could have grown in place, so a pointer
    // kept across a growth no longer points into the buffer. When no memory is left, the old block
    // stays valid and still counts as live.
    static void* resize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
        RecordingAllocator* a = self(state);
        a->resizes.push_back({oldSize, newSize});
        void* moved = nullptr;
        if (posix_memalign(&moved, 16, newSize) != 0) {
            return nullptr;
        }
        memset(moved, 0xAB, newSize);
        memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
        a->live.erase(block);
        free(block);
        a->live[moved] = newSize;
        return moved;
    }
};

// TearDown runs before the members are destroyed, so the document gives its blocks back before the
// allocator checks for leaks.
struct DocumentFixture : testing::Test {
    RecordingAllocator allocator;
    YlDocument* document = nullptr;
    void SetUp() override { document = ylDocument_create(&allocator.record); }
    void TearDown() override { ylDocument_destroy(document); }
};

using Document = DocumentFixture;

// ---------------------------------------------------------------- growth and layout

TEST_F(Document, FirstNodeAllocatesA512ByteBuffer) {
    EXPECT_EQ(document->capacity, 0u);
    // Creating the document may allocate as well; clearing the list leaves only the buffer's own
    // request to compare.
    allocator.allocations.clear();
    YlValue number = ylDocument_addNumber(document, 2.5);
    EXPECT_EQ(number, YlValue(4)); // offset 0, type Number
    EXPECT_EQ(document->capacity, 512u);
    EXPECT_THAT(allocator.allocations, testing::ElementsAre(512u));
    EXPECT_EQ(ylDocument_toNumber(document, number), 2.5);
}

// The text needs 701 bytes with its terminator. That is more than the usual first 512, so the
// capacity becomes the need itself and not a rounded size.
TEST(DocumentGrowth, AFirstNodeLargerThan512GetsExactlyItsSize) {
    RecordingAllocator allocator;
    YlDocument* document = ylDocument_create(&allocator.record);
    std::string text(700, 'x');
    ylDocument_addString(document, text.c_str());
    EXPECT_EQ(document->capacity, 701u);
    ylDocument_destroy(document);
}

// 19000 numbers of 8 bytes need 152000 bytes, enough to take the buffer through both growth
// regimes. A capacity is noted only when it changes, so the list holds one entry for each growth.
TEST(DocumentGrowth, GrowthFollowsTheSharedRuleAndTriesResizeFirst) {
    RecordingAllocator allocator(true);
    YlDocument* document = ylDocument_create(&allocator.record);
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 19000; ++i) {
        ylDocument_addNumber(document, i);
        if (capacities.empty() || capacities.back() != document->capacity) {
            capacities.push_back(document->capacity);
        }
    }
    // 512 doubles to 4096, then x1.5 (rounded up) while in [4096, 131072], then doubles.
    EXPECT_THAT(capacities, testing::ElementsAre(512u, 1024u, 2048u, 4096u, 6144u, 9216u, 13824u, 20736u,
                                                 31104u, 46656u, 69984u, 104976u, 157464u));
    ASSERT_FALSE(allocator.resizes.empty());
    // The first 512 bytes come from a plain allocation, so the first resize recorded is the step
    // from 512 to 1024.
    EXPECT_EQ(allocator.resizes.front(), std::make_pair(uint64_t(512), uint64_t(1024)));
    for (int i = 0; i < 19000; ++i) {
        // Rebuilds each value from its position instead of keeping it: number 2 lies at offset 16,
        // which gives 16 * 8 + 4 = 132. Reading all the numbers back shows that no move lost data.
        ASSERT_EQ(ylDocument_toNumber(document, YlValue((uint32_t(i) * 8) << 3 | YL_TYPE_NUMBER)), double(i));
    }
    ylDocument_destroy(document);
}

// 65 numbers take 520 bytes, which forces exactly one growth. The old block must be released with
// its capacity of 512, as an allocator that is told sizes needs the one it handed out.
TEST_F(Document, WithoutResizeTheBufferMovesAndTheOldBlockIsReleasedWithItsCapacity) {
    ylDocument_addNumber(document, 1);
    allocator.releases.clear();
    for (int i = 0; i < 64; ++i) {
        ylDocument_addNumber(document, i);
    }
    EXPECT_EQ(document->capacity, 1024u);
    EXPECT_THAT(allocator.releases, testing::ElementsAre(512u));
}

// An explicit reserve is taken literally, with no rounding to the growth steps. A smaller request
// afterwards is ignored.
TEST_F(Document, ReserveGrowsToExactlyTheRequestAndNeverShrinks) {
    ylDocument_reserve(document, 1000);
    EXPECT_EQ(document->capacity, 1000u);
    ylDocument_reserve(document, 10);
    EXPECT_EQ(document->capacity, 1000u);
    ylDocument_addNumber(document, 1);
    EXPECT_EQ(document->capacity, 1000u);
}

TEST_F(Document, NodesStartAtMultiplesOf8) {
    ylDocument_addString(document, "twelve chars"); // 13 bytes with the NUL
    // The padding belongs to the next node: the size stays 13 until the number is added, which
    // then starts at 16 and has the value 16 * 8 + 4 = 132.
    EXPECT_EQ(document->size, 13u);
    EXPECT_EQ(ylDocument_addNumber(document, 1.0), YlValue(132)); // offset 16
}

// Because equal texts share one node, comparing two string values compares the texts. "hell" shows
// that a prefix of a stored text does not match it, and the range call shows that a text without
// its own terminator does.
TEST_F(Document, SameTextGivesTheSameValueAndIsStoredOnce) {
    YlValue a = ylDocument_addString(document, "hello");
    uint32_t size = document->size;
    YlValue b = ylDocument_addString(document, "hello");
    EXPECT_EQ(a, b);
    EXPECT_EQ(document->size, size);
    YlValue c = ylDocument_addString(document, "hell");
    EXPECT_NE(c, a);
    EXPECT_STREQ(ylDocument_toString(document, c), "hell");
    EXPECT_EQ(ylDocument_addStringRange(document, "hello world", 5), a);
    EXPECT_EQ(ylValue_type(a), uint32_t(YL_TYPE_STRING));
}

TEST_F(Document, TextsFromTheDocumentItselfSurviveABufferMove) {
    YlValue long1 = ylDocument_addString(document, std::string(400, 'a').append("tail").c_str());
    ASSERT_EQ(document->capacity, 512u);
    // The suffix lies in the buffer, which this addition outgrows.
    const char* suffix = ylDocument_toString(document, long1) + 300;
    YlValue tail = ylDocument_addString(document, suffix);
    EXPECT_GT(document->capacity, 512u);
    EXPECT_EQ(std::string(ylDocument_toString(document, tail)), std::string(100, 'a') + "tail");

    YlValue values[3] = {YlValue_True, YlValue_False, YlValue_Null};
    YlValue array = ylDocument_addArray(document, values, 3);
    YlValue* elements;
    ylDocument_toArray(document, array, &elements);
    ylDocument_reserve(document, document->size); // full: the next node moves the buffer
    // The elements pointer leads into the document's own buffer, so the call has to read the right
    // values even if adding the copy moves that buffer.
    YlValue copy = ylDocument_addArray(document, elements, 3);
    YlValue* copied;
    ASSERT_EQ(ylDocument_toArray(document, copy, &copied), 3u);
    EXPECT_EQ(copied[0], YlValue_True);
    EXPECT_EQ(copied[2], YlValue_Null);
}

// ---------------------------------------------------------------- arrays and objects

TEST_F(Document, ArrayBlocksMoveToTheEndWhenFull) {
    std::vector<YlValue> values(64, YlValue_True);
    YlValue array = ylDocument_addArray(document, values.data(), 64);
    YlValue* elements;
    EXPECT_EQ(ylDocument_toArray(document, array, &elements), 64u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(elements) - document->data, ylValue_offset(array) + 16);

    uint32_t end = document->size;
    ylDocument_arrayPush(document, array, YlValue_False);
    // The pointer has to be fetched again after a push, because both the element block and the
    // whole buffer may have moved.
    ylDocument_toArray(document, array, &elements);
    EXPECT_EQ(uint32_t(reinterpret_cast<uint8_t*>(elements) - document->data), (end + 7) & ~7u);
    EXPECT_EQ(ylDocument_arrayCount(document, array), 65u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(document->data + ylValue_offset(array))[1], 128u);
    EXPECT_EQ(ylDocument_arrayGet(document, array, 0), YlValue_True);
    EXPECT_EQ(ylDocument_arrayGet(document, array, 64), YlValue_False);

    ylDocument_arraySet(document, array, 3, YlValue_Null);
    EXPECT_EQ(ylDocument_arrayGet(document, array, 3), YlValue_Null);

    // An array created empty gets room for 64 elements with its first push.
    YlValue empty = ylDocument_addArray(document, nullptr, 0);
    ylDocument_arrayPush(document, empty, YlValue_True);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(document->data + ylValue_offset(empty))[1], 64u);
}

// Keys are strings of the document, so a text it has never stored cannot be a key of one of its
// objects. The hash variant expects the 64-bit murmur hash with seed 0, the same one the string
// index is filed by.
TEST_F(Document, ObjectLookupMatchesInternedKeys) {
    YlValue keys[2] = {ylDocument_addString(document, "x"), ylDocument_addString(document, "y")};
    YlValue values[2] = {ylDocument_addNumber(document, 1), ylDocument_addNumber(document, 2)};
    YlValue object = ylDocument_addObject(document, keys, values, 2);
    EXPECT_EQ(ylDocument_objectCount(document, object), 2u);
    EXPECT_EQ(ylDocument_objectGet(document, object, "y"), values[1]);
    EXPECT_EQ(ylDocument_objectGetByHash(document, object, ylHash_murmurString64("x", 0)), values[0]);
    EXPECT_EQ(ylDocument_objectGet(document, object, "never added"), YlValue_Null);
    // A string of the document that is not a key of this object.
    ylDocument_addString(document, "z");
    EXPECT_EQ(ylDocument_objectGet(document, object, "z"), YlValue_Null);

    ylDocument_objectUpdate(document, object, ylHash_murmurString64("x", 0), YlValue_True);
    EXPECT_EQ(ylDocument_objectGet(document, object, "x"), YlValue_True);
    // An update changes existing keys only. The unknown "w" is ignored and the count stays at 2,
    // unlike with ylDocument_objectAdd, which would append it.
    ylDocument_objectUpdate(document, object, ylHash_murmurString64("w", 0), YlValue_True);
    EXPECT_EQ(ylDocument_objectCount(document, object), 2u);
}

// The string index is still empty here, so the lookup has to give Null without having anything to
// search.
TEST_F(Document, LookupInADocumentWithoutStringsFindsNothing) {
    YlValue object = ylDocument_addObject(document, nullptr, nullptr, 0);
    EXPECT_EQ(ylDocument_objectGet(document, object, "a"), YlValue_Null);
}

// Replacing a key keeps its place, so "a" stays first and "b" second in the key and value blocks.
// With 100 more keys the count reaches 102, which is past the first capacity of 64 and doubles it
// to 128.
TEST_F(Document, ObjectAddReplacesOrAppendsAndGrowsTheBlocks) {
    YlValue object = ylDocument_addObject(document, nullptr, nullptr, 0);
    ylDocument_objectAdd(document, object, "a", YlValue_True);
    ylDocument_objectAdd(document, object, "b", YlValue_False);
    ylDocument_objectAdd(document, object, "a", YlValue_Null);
    EXPECT_EQ(ylDocument_objectCount(document, object), 2u);
    EXPECT_EQ(ylDocument_objectGet(document, object, "a"), YlValue_Null);
    EXPECT_EQ(ylDocument_objectGet(document, object, "b"), YlValue_False);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(document->data + ylValue_offset(object))[1], 64u);

    for (int i = 0; i < 100; ++i) {
        ylDocument_objectAdd(document, object, ("k" + std::to_string(i)).c_str(),
                             ylDocument_addNumber(document, i));
    }
    EXPECT_EQ(ylDocument_objectCount(document, object), 102u);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(document->data + ylValue_offset(object))[1], 128u);
    // Looking the keys up after the growth shows that keys and values moved together and kept
    // their pairing.
    for (int i = 0; i < 100; ++i) {
        YlValue v = ylDocument_objectGet(document, object, ("k" + std::to_string(i)).c_str());
        ASSERT_EQ(ylValue_type(v), uint32_t(YL_TYPE_NUMBER));
        EXPECT_EQ(ylDocument_toNumber(document, v), i);
    }
    YlValue* keys;
    YlValue* values;
    ylDocument_toObject(document, object, &keys, &values);
    EXPECT_STREQ(ylDocument_toString(document, keys[0]), "a");
    EXPECT_EQ(values[1], YlValue_False);
}

// Only what the root reaches is counted. The number that was the root before is still in the
// buffer, but the new root gives 4: the array and its three elements.
TEST_F(Document, CountValuesAndTypeNames) {
    EXPECT_EQ(ylDocument_countValues(document), 0u);
    ylDocument_setRoot(document, ylDocument_addNumber(document, 3));
    EXPECT_EQ(ylDocument_countValues(document), 1u);
    YlValue values[3] = {YlValue_True, YlValue_True, YlValue_True};
    ylDocument_setRoot(document, ylDocument_addArray(document, values, 3));
    EXPECT_EQ(ylDocument_countValues(document), 4u);
    EXPECT_EQ(ylDocument_root(document), ylDocument_root(document));

    const char* names[] = {"Undefined", "Null", "True", "False", "Number", "String", "Array", "Object"};
    // The index is the type code kept in the low three bits of a value, so the order of the names
    // is part of the format.
    for (uint32_t t = 0; t < 8; ++t) {
        EXPECT_STREQ(ylType_toString(t), names[t]);
    }
}

// ---------------------------------------------------------------- walks

struct Walk {
    std::vector<std::string> events;
    YlDocumentEvent refuse = YlDocumentEvent(-1);
};

// The name table is indexed by the event's number and has to follow the order of the enum. A
// refused event is recorded before the zero is returned, so it still shows in the list. Arrays,
// objects and constants add no text of their own, which is why some entries are a bare event name.
int recordWalk(YlDocument* document, YlDocumentEvent event, YlValue value, void* user) {
    static const char* const names[] = {"ArrayBegin",  "ArrayElement",    "ArrayLastElement",
                                        "ArrayEnd",    "ObjectBegin",     "ObjectKey",
                                        "ObjectValue", "ObjectLastValue", "ObjectEnd"};
    Walk* walk = static_cast<Walk*>(user);
    std::string text = names[int(event)];
    if (ylValue_type(value) == YL_TYPE_NUMBER) {
        text += " " + std::to_string(int(ylDocument_toNumber(document, value)));
    } else if (ylValue_type(value) == YL_TYPE_STRING) {
        text += " " + std::string(ylDocument_toString(document, value));
    }
    walk->events.push_back(text);
    return event == walk->refuse ? 0 : 1;
}

// A start value of 0 stands for the document's root. Numbers have no begin or end of their own, so
// a walk that starts at one reports success and no events.
TEST_F(Document, WalkOverEmptyDocumentsNumbersAndEmptyArrays) {
    Walk walk;
    EXPECT_TRUE(ylDocument_forEach(document, 0, recordWalk, &walk));
    EXPECT_TRUE(ylDocument_forEach(document, ylDocument_addNumber(document, 1), recordWalk, &walk));
    EXPECT_TRUE(walk.events.empty());
    EXPECT_TRUE(ylDocument_forEach(document, ylDocument_addArray(document, nullptr, 0), recordWalk, &walk));
    EXPECT_THAT(walk.events, testing::ElementsAre("ArrayBegin", "ArrayEnd"));
}

// A parent takes the values of its children, so the nodes are built from the inside out and the
// root comes last.
YlValue buildNested(YlDocument* document) {
    // {"a": [1, [2]], "b": 3}
    YlValue inner[1] = {ylDocument_addNumber(document, 2)};
    YlValue outer[2] = {ylDocument_addNumber(document, 1), ylDocument_addArray(document, inner, 1)};
    YlValue keys[2] = {ylDocument_addString(document, "a"), ylDocument_addString(document, "b")};
    YlValue values[2] = {ylDocument_addArray(document, outer, 2), ylDocument_addNumber(document, 3)};
    YlValue root = ylDocument_addObject(document, keys, values, 2);
    ylDocument_setRoot(document, root);
    return root;
}

// The event for an element comes before the walk goes into it: the bare "ArrayLastElement"
// announces the inner array, and its "ArrayBegin" follows. In objects the key event precedes the
// event for its value.
TEST_F(Document, WalkIsDepthFirstWithLastElementEvents) {
    buildNested(document);
    Walk walk;
    EXPECT_TRUE(ylDocument_forEach(document, 0, recordWalk, &walk));
    EXPECT_THAT(walk.events, testing::ElementsAre("ObjectBegin", "ObjectKey a", "ObjectValue", "ArrayBegin",
                                                  "ArrayElement 1", "ArrayLastElement", "ArrayBegin",
                                                  "ArrayLastElement 2", "ArrayEnd", "ArrayEnd", "ObjectKey b",
                                                  "ObjectLastValue 3", "ObjectEnd"));
}

// The refused element is the inner array, so its begin, its element and its end are missing, while
// the outer array still ends and "b" is still visited. The result is false as soon as one reply
// was zero, even though the walk ran to its end.
TEST_F(Document, AZeroReplySkipsThatValueButTheWalkGoesOn) {
    buildNested(document);
    Walk walk;
    walk.refuse = YlDocumentEvent::ArrayLastElement;
    EXPECT_FALSE(ylDocument_forEach(document, 0, recordWalk, &walk));
    EXPECT_THAT(walk.events, testing::ElementsAre("ObjectBegin", "ObjectKey a", "ObjectValue", "ArrayBegin",
                                                  "ArrayElement 1", "ArrayLastElement", "ArrayEnd",
                                                  "ObjectKey b", "ObjectLastValue 3", "ObjectEnd"));

    // Refusing the begin event skips the whole value, including its end event. At the root nothing
    // else is left to visit.
    Walk begin;
    begin.refuse = YlDocumentEvent::ObjectBegin;
    EXPECT_FALSE(ylDocument_forEach(document, 0, recordWalk, &begin));
    EXPECT_THAT(begin.events, testing::ElementsAre("ObjectBegin"));

    // Refusing an element that is not the last skips only that element.
    YlValue first[1] = {ylDocument_addNumber(document, 1)};
    YlValue second[1] = {ylDocument_addNumber(document, 2)};
    YlValue pair[2] = {ylDocument_addArray(document, first, 1), ylDocument_addArray(document, second, 1)};
    Walk element;
    element.refuse = YlDocumentEvent::ArrayElement;
    EXPECT_FALSE(ylDocument_forEach(document, ylDocument_addArray(document, pair, 2), recordWalk, &element));
    EXPECT_THAT(element.events,
                testing::ElementsAre("ArrayBegin", "ArrayElement", "ArrayLastElement", "ArrayBegin",
                                     "ArrayLastElement 2", "ArrayEnd", "ArrayEnd"));

    // Refusing a key also drops the event for its value, so the two keys follow each other
    // directly.
    Walk key;
    key.refuse = YlDocumentEvent::ObjectKey;
    EXPECT_FALSE(ylDocument_forEach(document, 0, recordWalk, &key));
    EXPECT_THAT(key.events, testing::ElementsAre("ObjectBegin", "ObjectKey a", "ObjectKey b", "ObjectEnd"));
}

// ---------------------------------------------------------------- conversion to fields

TEST_F(Document, ConvertValuesIntoPackedFields) {
    YlValue mixed[4] = {YlValue_True, YlValue_False, ylDocument_addNumber(document, 2.9),
                        ylDocument_addNumber(document, -1.5)};
    int32_t ints[4] = {};
    EXPECT_EQ(ylDocument_convertValues(document, mixed, 4, ints, ylReflect_lookupTypeInfo("int32_t")),
              ints + 4);
    EXPECT_THAT(ints, testing::ElementsAre(1, 0, 2, -1));

    int8_t bytes[4] = {};
    EXPECT_EQ(ylDocument_convertValues(document, mixed, 4, bytes, ylReflect_lookupTypeInfo("char")),
              bytes + 4);
    EXPECT_THAT(bytes, testing::ElementsAre(1, 0, 2, -1));

    uint8_t ubytes[4] = {};
    EXPECT_EQ(ylDocument_convertValues(document, mixed, 4, ubytes, ylReflect_lookupTypeInfo("uint8_t")),
              ubytes + 4);
    EXPECT_THAT(ubytes, testing::ElementsAre(1, 0, 2, 255)); // the low byte of the signed conversion

    float floats[4] = {};
    EXPECT_EQ(ylDocument_convertValues(document, mixed, 4, floats, ylReflect_lookupTypeInfo("float")),
              floats + 4);
    EXPECT_THAT(floats, testing::ElementsAre(1.0f, 0.0f, 2.9f, -1.5f));

    YlTypeInfo doubleType = {8, 8, 0, nullptr, "double", nullptr};
    double doubles[4] = {};
    // "double" is no basic type of the registry, so it is refused.
    EXPECT_EQ(ylDocument_convertValues(document, mixed, 4, doubles, &doubleType), nullptr);
}

// The first number could be converted, yet the destination still holds its nines afterwards. The
// values are thus checked before anything is written, and a refused call leaves no half-filled
// fields. A count of zero succeeds even for a field type that is otherwise refused.
TEST_F(Document, ConvertValuesRefusesOtherTypesAndKeepsTheDestination) {
    YlValue withString[3] = {ylDocument_addNumber(document, 1), ylDocument_addString(document, "two"),
                             ylDocument_addNumber(document, 3)};
    uint8_t out[3] = {9, 9, 9};
    EXPECT_EQ(ylDocument_convertValues(document, withString, 3, out, ylReflect_lookupTypeInfo("uint8_t")),
              nullptr);
    EXPECT_THAT(out, testing::ElementsAre(9, 9, 9));
    YlValue withNull[1] = {YlValue_Null};
    EXPECT_EQ(ylDocument_convertValues(document, withNull, 1, out, ylReflect_lookupTypeInfo("uint8_t")),
              nullptr);
    EXPECT_EQ(ylDocument_convertValues(document, withString, 1, out, ylReflect_lookupTypeInfo("uint16_t")),
              nullptr);
    EXPECT_EQ(ylDocument_convertValues(document, withString, 0, out, ylReflect_lookupTypeInfo("uint16_t")),
              out);
}

// In C++ a conversion from an out-of-range double to an integer is undefined, so the code has to
// clamp first. NaN becomes 0, 300 stops at 127 in a signed byte, and a negative number becomes 0
// in an unsigned field. Floats keep NaN and turn 1e300 into infinity.
TEST_F(Document, ConvertValuesSaturatesNaNAndOutOfRangeNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    YlValue values[5] = {ylDocument_addNumber(document, nan), ylDocument_addNumber(document, 1e12),
                         ylDocument_addNumber(document, -1e12), ylDocument_addNumber(document, 300),
                         ylDocument_addNumber(document, 1e300)};
    int32_t ints[5];
    ylDocument_convertValues(document, values, 5, ints, ylReflect_lookupTypeInfo("int"));
    EXPECT_THAT(ints, testing::ElementsAre(0, INT32_MAX, INT32_MIN, 300, INT32_MAX));
    uint32_t uints[5];
    ylDocument_convertValues(document, values, 5, uints, ylReflect_lookupTypeInfo("uint32_t"));
    EXPECT_THAT(uints, testing::ElementsAre(0u, UINT32_MAX, 0u, 300u, UINT32_MAX));
    int8_t chars[5];
    ylDocument_convertValues(document, values, 5, chars, ylReflect_lookupTypeInfo("int8_t"));
    EXPECT_THAT(chars, testing::ElementsAre(0, 127, -128, 127, 127));
    float floats[5];
    ylDocument_convertValues(document, values, 5, floats, ylReflect_lookupTypeInfo("float"));
    EXPECT_TRUE(std::isnan(floats[0]));
    EXPECT_EQ(floats[4], std::numeric_limits<float>::infinity());
}

// Floats take the nearest value: just past the largest float still rounds down
// to it, from halfway to the next power of two on it rounds to infinity.
TEST_F(Document, ConvertValuesRoundsToTheNearestFloatInfinityIncluded) {
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    // The largest float is 0x1.fffffep127. The first case lies a quarter of a step above it and
    // falls back; the second lies exactly halfway, and the tie goes to the even neighbour, which
    // is infinity. 1e-50 is below the smallest float and gives zero.
    const struct {
        double value;
        float expected;
    } cases[] = {
        {0x1.fffffe8p127, max}, {0x1.ffffffp127, inf}, {-0x1.ffffffp127, -inf},
        {-1e300, -inf},         {HUGE_VAL, inf},       {-HUGE_VAL, -inf},
        {1e-50, 0.0f},          {0.1, 0.1f},           {double(max), max},
    };
    for (const auto& c : cases) {
        YlValue value = ylDocument_addNumber(document, c.value);
        // Starts at a value that no case expects, so a conversion that wrote nothing would fail.
        float out = 1.0f;
        ylDocument_convertValues(document, &value, 1, &out, ylReflect_lookupTypeInfo("float"));
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

// ---------------------------------------------------------------- save and load

std::vector<uint8_t> saveImage(const YlDocument* document) {
    std::vector<uint8_t> image(ylDocument_saveDataSize(document));
    EXPECT_EQ(ylDocument_save(document, image.data()), image.size());
    return image;
}

// The loaded document owns its image, so the image is a block of its allocator.
void* copyToBlock(RecordingAllocator& allocator, const std::vector<uint8_t>& image) {
    void* block = ylAllocator_alloc(&allocator.record, image.size(), 16);
    memcpy(block, image.data(), image.size());
    return block;
}

TEST_F(Document, SaveThenLoadGivesTheSameValuesAndAWorkingStringIndex) {
    YlValue root = buildNested(document);
    std::vector<uint8_t> image = saveImage(document);
    // The three parts add up to the size of the image. The trailer's words are the buffer size,
    // the index size and the root, read with memcpy as the trailer need not be aligned.
    ASSERT_EQ(image.size(), document->size + ylHash_indexSaveBytes(&document->stringIndex) + 12);
    uint32_t trailer[3];
    memcpy(trailer, image.data() + image.size() - 12, 12);
    EXPECT_EQ(trailer[0], document->size);
    EXPECT_EQ(trailer[2], root);

    RecordingAllocator loadAllocator(true);
    YlDocument* loaded =
        ylDocument_load(copyToBlock(loadAllocator, image), image.size(), &loadAllocator.record);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ylDocument_root(loaded), root);
    EXPECT_EQ(loaded->size, document->size);
    // The whole image becomes the buffer, so new nodes go into the space where the index and the
    // trailer lay. What the document needs from them must be taken out before the first append.
    EXPECT_EQ(loaded->capacity, image.size());
    YlValue b = ylDocument_objectGet(loaded, root, "b");
    ASSERT_EQ(ylValue_type(b), uint32_t(YL_TYPE_NUMBER));
    EXPECT_EQ(ylDocument_toNumber(loaded, b), 3);

    // The rebuilt index finds the existing strings; new ones are appended.
    uint32_t size = loaded->size;
    // Node offsets are unchanged by saving and loading, so both documents must give the same value
    // for the same text.
    EXPECT_EQ(ylDocument_addString(loaded, "a"), ylDocument_addString(document, "a"));
    EXPECT_EQ(loaded->size, size);
    YlValue fresh = ylDocument_addString(loaded, "fresh");
    EXPECT_GT(loaded->size, size);
    EXPECT_EQ(ylDocument_addString(loaded, "fresh"), fresh);
    ylDocument_objectAdd(loaded, root, "c", fresh);
    EXPECT_EQ(ylDocument_objectGet(loaded, root, "c"), fresh);
    ylDocument_destroy(loaded);
}

// With no string stored, the saved index is an empty one. The loaded document has to set up its
// index when the first text arrives, and finding "later" again shows that it did.
TEST_F(Document, ADocumentWithoutStringsLoadsAndCanTakeStringsLater) {
    ylDocument_setRoot(document, ylDocument_addNumber(document, 5));
    std::vector<uint8_t> image = saveImage(document);
    RecordingAllocator loadAllocator;
    YlDocument* loaded =
        ylDocument_load(copyToBlock(loadAllocator, image), image.size(), &loadAllocator.record);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ylDocument_toNumber(loaded, ylDocument_root(loaded)), 5);
    YlValue s = ylDocument_addString(loaded, "later");
    EXPECT_EQ(ylDocument_addString(loaded, "later"), s);
    ylDocument_destroy(loaded);
}

// A fixed document with a few thousand strings, many repeated, whose string
// index grows its chain through many steps: read from JSON text (the reader
// makes room from the text's length), then changed through the object calls.
YlDocument* buildFixture(RecordingAllocator& allocator) {
    std::string text = "{\"records\": [";
    for (int i = 0; i < 600; ++i) {
        text += i ? ",\n" : "";
        // The names repeat after 450 records and the tags after 7, so many texts are found again
        // instead of stored. The key w is written without quotes and with an equals sign, a form
        // this reader accepts besides plain JSON.
        text += "{\"id\": " + std::to_string(i) + ", \"name\": \"item_" + std::to_string(i % 450) +
                "\", \"tags\": [\"t" + std::to_string(i % 7) + "\", \"shared\"], w = " +
                std::to_string(i / 4) + "}";
    }
    text += "]}";
    YlDocument* document = ylDocument_create(&allocator.record);
    YlParser parser = {text.c_str(), 0, 0, nullptr};
    YlValue root = ylParse_jsonValue(&parser, document);
    EXPECT_EQ(ylValue_type(root), uint32_t(YL_TYPE_OBJECT));
    // 300 additions with 200 different keys: the last 100 replace values already there. Each key
    // serves as its own value, so both refer to the same string node.
    for (int i = 0; i < 300; ++i) {
        std::string key = "extra_" + std::to_string(i % 200);
        ylDocument_objectAdd(document, root, key.c_str(), ylDocument_addString(document, key.c_str()));
    }
    return document;
}

// The image of the fixture, pinned: how strings are found while a document is
// built must not change a byte of what it saves. The padding between nodes
// reads as zeros.
TEST(DocumentImage, AFixedDocumentSavesThePinnedImage) {
    RecordingAllocator allocator;
    YlDocument* document = buildFixture(allocator);
    std::vector<uint8_t> image = saveImage(document);
    EXPECT_EQ(image.size(), 348510u);
    EXPECT_EQ(ylHash_crc32(0, image.data(), image.size()), 1670279274u);
    ylDocument_destroy(document);
}

// A loaded image takes further strings as the document it came from does:
// every text it holds is found without appending anything, and the same
// appends on both give the same image.
TEST(DocumentImage, ALoadedImageFindsItsStringsAndAppendsAsTheOriginalDoes) {
    RecordingAllocator allocator;
    YlDocument* original = buildFixture(allocator);
    std::vector<uint8_t> image = saveImage(original);
    YlDocument* loaded = ylDocument_load(copyToBlock(allocator, image), image.size(), &allocator.record);
    ASSERT_NE(loaded, nullptr);
    YlValue root = ylDocument_root(loaded);

    // Before anything is appended, lookups walk the loaded index.
    EXPECT_EQ(ylDocument_objectGet(loaded, root, "extra_7"), ylDocument_objectGet(original, root, "extra_7"));
    EXPECT_EQ(ylDocument_objectGet(loaded, root, "missing"), YlValue_Null);

    // The list holds all the texts of the fixture, keys included. If neither document's size
    // changes while they are added again, each one was found in the index.
    std::vector<std::string> texts = {"records", "id", "name", "tags", "w", "shared"};
    for (int i = 0; i < 450; ++i) {
        texts.push_back("item_" + std::to_string(i));
    }
    for (int i = 0; i < 200; ++i) {
        texts.push_back("extra_" + std::to_string(i));
    }
    for (int i = 0; i < 7; ++i) {
        texts.push_back("t" + std::to_string(i));
    }
    const uint32_t size = loaded->size;
    for (const std::string& text : texts) {
        YlValue value = ylDocument_addString(loaded, text.c_str());
        ASSERT_EQ(ylValue_type(value), uint32_t(YL_TYPE_STRING));
        EXPECT_STREQ(ylDocument_toString(loaded, value), text.c_str());
        EXPECT_EQ(value, ylDocument_addString(original, text.c_str())) << text;
    }
    EXPECT_EQ(loaded->size, size);
    EXPECT_EQ(original->size, size);

    // 400 additions use 250 different keys, so appending and replacing both occur. The two buffers
    // have different capacities and histories, yet the saved bytes must be the same, which shows
    // that neither leaks into an image.
    for (int i = 0; i < 400; ++i) {
        std::string key = "later_" + std::to_string(i % 250);
        for (YlDocument* document : {original, loaded}) {
            ylDocument_objectAdd(document, root, key.c_str(), ylDocument_addNumber(document, i));
        }
    }
    EXPECT_EQ(ylDocument_objectGet(loaded, root, "later_3"), ylDocument_objectGet(original, root, "later_3"));
    EXPECT_TRUE(saveImage(loaded) == saveImage(original));
    ylDocument_destroy(loaded);
    ylDocument_destroy(original);
}

// Strings added over two saves, thousands of them (the index's chain then
// covers far more than its first 1024 words): each save's index image is the
// one that filing every string node, oldest first, gives.
TEST(DocumentImage, TheIndexImageIsTheStringsFiledOneByOneInOrder) {
    RecordingAllocator allocator;
    YlDocument* document = ylDocument_create(&allocator.record);
    YlHashIndex expected;
    ylHash_initIndex(&expected, 256, 256, &allocator.record);
    std::vector<YlValue> elements;
    for (int stage = 0; stage < 2; ++stage) {
        for (int i = 0; i < 3000; ++i) {
            // 3000 rounds give 2500 different names per stage, and the second stage starts at
            // 3000, clear of the first. The last 500 rounds of a stage thus repeat names that are
            // already stored.
            std::string text = "name " + std::to_string(stage * 3000 + i % 2500);
            size_t before = document->size;
            YlValue value = ylDocument_addString(document, text.c_str());
            elements.push_back(value);
            // The size grows only when the text was new, and only then is it filed in the
            // reference; a repeat would otherwise be entered twice.
            if (document->size != before) {
                ylHash_indexInsert(&expected, ylHash_murmur64(text.data(), text.size(), 0), ylValue_offset(value));
            }
            if (i % 3 == 0) {
                elements.push_back(ylDocument_addNumber(document, i));
            }
        }
        ylDocument_setRoot(document, ylDocument_addArray(document, elements.data(), uint32_t(elements.size())));
        std::vector<uint8_t> image = saveImage(document);
        std::vector<uint8_t> index(ylHash_indexSaveBytes(&expected));
        ASSERT_EQ(ylHash_indexSave(&expected, index.data()), index.size());
        ASSERT_EQ(image.size(), document->size + index.size() + 12);
        // The index part starts directly after the node buffer. The second stage also shows that
        // saving did not disturb the index for later additions.
        EXPECT_TRUE(std::equal(index.begin(), index.end(), image.begin() + document->size)) << "stage " << stage;
    }
    ylHash_destroyIndex(&expected);
    ylDocument_destroy(document);
}

// One way to damage an image. The edit may change the bytes, the size that is told to the loader,
// or both; the block itself keeps its full length.
struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>& image, uint64_t& givenSize);
};

// Goes through memcpy because the index part starts where the node buffer ends, which need not be
// a multiple of 4.
void setWord(std::vector<uint8_t>& image, uint64_t offset, uint32_t value) {
    memcpy(image.data() + offset, &value, 4);
}
uint32_t getWord(const std::vector<uint8_t>& image, uint64_t offset) {
    uint32_t value;
    memcpy(&value, image.data() + offset, 4);
    return value;
}

// Each entry breaks one rule of the format and leaves the rest as saved, so a refusal can be
// traced to a single check. Words at 12, 8 and 4 bytes before the end are the buffer size, the
// index size and the root. A Null value must have offset 0, which is why a root of 9, type 1 at
// offset 1, is refused.
const Corruption k_corruptions[] = {
    {"cut short", [](std::vector<uint8_t>&, uint64_t& size) { size -= 1; }},
    {"too small for a trailer", [](std::vector<uint8_t>&, uint64_t& size) { size = 11; }},
    {"buffer size past the image",
     [](std::vector<uint8_t>& image, uint64_t&) {
         setWord(image, image.size() - 12, uint32_t(image.size()));
     }},
    {"buffer size huge",
     [](std::vector<uint8_t>& image, uint64_t&) { setWord(image, image.size() - 12, 0xFFFFFFF0u); }},
    {"index size wrong",
     [](std::vector<uint8_t>& image, uint64_t&) {
         setWord(image, image.size() - 8, getWord(image, image.size() - 8) + 4);
     }},
    {"root past the buffer",
     [](std::vector<uint8_t>& image, uint64_t&) {
         // Points the root exactly at the end of the buffer, the first offset at which no node can
         // start.
         setWord(image, image.size() - 4, (getWord(image, image.size() - 12) << 3) | YL_TYPE_OBJECT);
     }},
    {"root array block past the buffer",
     [](std::vector<uint8_t>& image, uint64_t&) {
         uint32_t root = getWord(image, image.size() - 4);
         setWord(image, (root >> 3) + 4, 0x00FFFFFFu); // capacity
     }},
    {"null root with an offset",
     [](std::vector<uint8_t>& image, uint64_t&) { setWord(image, image.size() - 4, 8 | 1); }},
    {"bucket count not a power of two",
     [](std::vector<uint8_t>& image, uint64_t&) { setWord(image, getWord(image, image.size() - 12), 255); }},
    {"indexed item outside the buffer",
     [](std::vector<uint8_t>& image, uint64_t&) {
         // Bucket 0 starts at the last link word's item, which lies past the buffer.
         uint32_t s = getWord(image, image.size() - 12);
         uint32_t buckets = getWord(image, s);
         uint32_t links = getWord(image, s + 4 + buckets * 4);
         setWord(image, s + 4, links - 1);
     }},
    {"indexed item that is not a string node",
     [](std::vector<uint8_t>& image, uint64_t&) {
         uint32_t s = getWord(image, image.size() - 12);
         setWord(image, s + 4, 4); // bucket 0 -> offset 4, never a node start
     }},
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const Corruption& c, std::ostream* os) {
    *os << c.name;
}

class DocumentLoadRefuses : public testing::TestWithParam<Corruption> {};

// A refusal must leave the block alone. Had the loader freed it, the call at the end would free it
// twice; if the test did not free it, the allocator would report a leak.
TEST_P(DocumentLoadRefuses, AMalformedImageAndLeavesItToTheCaller) {
    RecordingAllocator allocator;
    YlDocument* document = ylDocument_create(&allocator.record);
    // An array root, strings and enough link words that the last lies past the buffer.
    YlValue values[3] = {ylDocument_addString(document, "one"), ylDocument_addNumber(document, 2),
                         ylDocument_addString(document, "three")};
    ylDocument_setRoot(document, ylDocument_addArray(document, values, 3));
    std::vector<uint8_t> image = saveImage(document);
    ylDocument_destroy(document);

    uint64_t size = image.size();
    GetParam().apply(image, size);
    void* block = copyToBlock(allocator, image);
    EXPECT_EQ(ylDocument_load(block, size, &allocator.record), nullptr);
    // Released with the real length of the block, since the size passed to the loader may have
    // been shortened by the edit.
    ylAllocator_freeSize(&allocator.record, block, image.size());
}

// Where an array's element i lies in an image.
uint32_t elementWord(const std::vector<uint8_t>& image, uint32_t header, uint32_t i) {
    return getWord(image, header + 8) + 4 * i;
}

// Readers index nested arrays and objects without checks, so load checks every
// node the root reaches, not the root alone. Walks follow every path: an
// array or object reached twice, through a loop or from two places, is
// refused (a loop never ends a walk, shared nodes make the paths grow
// exponentially).
TEST(DocumentImage, NestedNodesAreCheckedAtLoad) {
    // Root [middle, other], middle {"two": inner}, inner [2, "two"], other [].
    struct Nodes {
        // Both forms are kept: offsets to find the words to overwrite, and complete values, type
        // included, to plant as links.
        uint32_t root, middle, inner, other; // header offsets
        YlValue middleValue, innerValue, otherValue;
    };
    using Edit = void (*)(std::vector<uint8_t>& image, const Nodes& nodes);
    struct Case {
        const char* name;
        Edit edit;
        bool loads;
    } cases[] = {
        {"intact", [](std::vector<uint8_t>&, const Nodes&) {}, true},
        {"linked into itself",
         [](std::vector<uint8_t>& image, const Nodes& n) {
             setWord(image, elementWord(image, n.inner, 0), n.innerValue);
         },
         false},
        {"linked to its parent's parent",
         [](std::vector<uint8_t>& image, const Nodes& n) {
             // The inner array now contains the object that holds it, a loop of two levels that a
             // check of direct self-reference would miss.
             setWord(image, elementWord(image, n.inner, 0), n.middleValue);
         },
         false},
        {"reached from two places",
         [](std::vector<uint8_t>& image, const Nodes& n) {
             // There is no loop here: the inner array is reached once through the object and once
             // from the root, and the second visit alone is enough for a refusal.
             setWord(image, elementWord(image, n.root, 1), n.innerValue);
         },
         false},
        {"the same empty array twice",
         [](std::vector<uint8_t>& image, const Nodes& n) {
             setWord(image, elementWord(image, n.inner, 0), n.otherValue);
         },
         false},
        {"elements misaligned",
         [](std::vector<uint8_t>& image, const Nodes& n) {
             // The element block starts at a multiple of 8, so one more byte makes its 32-bit
             // words misaligned.
             setWord(image, n.inner + 8, getWord(image, n.inner + 8) + 1);
         },
         false},
        {"capacity past the buffer",
         [](std::vector<uint8_t>& image, const Nodes& n) { setWord(image, n.inner + 4, 0x1000000); }, false},
        {"element past the buffer",
         [](std::vector<uint8_t>& image, const Nodes& n) {
             setWord(image, elementWord(image, n.inner, 0), (0x1000000u << 3) | YL_TYPE_NUMBER);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAllocator allocator;
        YlDocument* document = ylDocument_create(&allocator.record);
        YlValue leaf[2] = {ylDocument_addNumber(document, 2), ylDocument_addString(document, "two")};
        YlValue inner = ylDocument_addArray(document, leaf, 2);
        YlValue middle = ylDocument_addObject(document, &leaf[1], &inner, 1);
        YlValue other = ylDocument_addArray(document, nullptr, 0);
        YlValue top[2] = {middle, other};
        YlValue root = ylDocument_addArray(document, top, 2);
        ylDocument_setRoot(document, root);
        std::vector<uint8_t> image = saveImage(document);
        ylDocument_destroy(document);
        Nodes nodes{ylValue_offset(root), ylValue_offset(middle), ylValue_offset(inner), ylValue_offset(other),
                    middle, inner, other};
        c.edit(image, nodes);
        void* block = copyToBlock(allocator, image);
        YlDocument* loaded = ylDocument_load(block, image.size(), &allocator.record);
        // A loaded document releases the block when it is destroyed, while a refused one leaves it
        // to the test, hence the two ways to clean up.
        EXPECT_EQ(loaded != nullptr, c.loads);
        if (loaded) {
            ylDocument_destroy(loaded);
        } else {
            ylAllocator_freeSize(&allocator.record, block, image.size());
        }
    }
}

// A million arrays, each the only element of the next: walked and loaded
// without a call per level.
TEST(DocumentImage, DeepNestingIsWalkedAndLoaded) {
    const uint32_t levels = 1000000;
    YlDocument* document = ylDocument_create(nullptr);
    YlValue value = ylDocument_addNumber(document, 7);
    for (uint32_t i = 0; i < levels; ++i) {
        value = ylDocument_addArray(document, &value, 1);
    }
    ylDocument_setRoot(document, value);
    struct Count {
        uint64_t begins = 0, ends = 0, numbers = 0;
    };
    // Captures nothing, so it converts to the plain function pointer the walk expects; the
    // counters travel through the user pointer.
    auto count = [](YlDocument*, YlDocumentEvent event, YlValue element, void* user) {
        Count& seen = *static_cast<Count*>(user);
        seen.begins += event == YlDocumentEvent::ArrayBegin;
        seen.ends += event == YlDocumentEvent::ArrayEnd;
        // Only the innermost array has a number as its last element. In the others that element is
        // an array, so the count must be exactly 1.
        seen.numbers += event == YlDocumentEvent::ArrayLastElement && ylValue_type(element) == YL_TYPE_NUMBER;
        return 1;
    };
    Count walked;
    EXPECT_TRUE(ylDocument_forEach(document, 0, count, &walked));
    EXPECT_EQ(walked.begins, levels);
    EXPECT_EQ(walked.ends, levels);
    EXPECT_EQ(walked.numbers, 1u);

    uint64_t size = ylDocument_saveDataSize(document);
    // A null allocator means the default one, so the image has to come from there for the loaded
    // document to be able to release it.
    void* image = ylAllocator_alloc(ylMemory_defaultAllocator(), size, 16);
    ylDocument_save(document, image);
    ylDocument_destroy(document);
    YlDocument* loaded = ylDocument_load(image, size, nullptr);
    ASSERT_NE(loaded, nullptr);
    Count reloaded;
    EXPECT_TRUE(ylDocument_forEach(loaded, 0, count, &reloaded));
    EXPECT_EQ(reloaded.begins, levels);
    ylDocument_destroy(loaded);
}

INSTANTIATE_TEST_SUITE_P(Images, DocumentLoadRefuses, testing::ValuesIn(k_corruptions),
                         [](const testing::TestParamInfo<Corruption>& info) {
                             // Test names may hold only letters, digits and underscores, so "cut
                             // short" becomes "cut_short". The names must stay distinct after this
                             // change.
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (!isalnum(uint8_t(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// ---------------------------------------------------------------- limits

class DocumentDeathTest : public DocumentFixture {
protected:
    // The flag is set before the base class creates the document. The re-executed child passes
    // through here as well, so it has a document of its own.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        DocumentFixture::SetUp();
    }
};

// A value has 29 bits for the offset, which limits the buffer to 536870912 bytes. The first case
// asks for one byte more. In the second, 0x08000000 elements of 4 bytes fill the limit by
// themselves and the header goes past it; this must be noticed before the null element pointer is
// read.
TEST_F(DocumentDeathTest, GrowingPastTheMaximumSizeIsFatal) {
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylDocument_reserve(document, 0x20000001u);
        },
        "FATAL\\[Exceeded max document size: 536870913z\\]");
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            ylDocument_addArray(document, nullptr, 0x08000000u); // 512 MiB of elements after a header
        },
        "FATAL\\[Exceeded max document size: [0-9]+z\\]");
}

// Hands out untouched pages, so a buffer at the size limit costs only the pages written.
void* mapPages(void*, uint64_t size, uint64_t) {
    void* block =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is translated into the null
    // that an allocator returns.
    return block == MAP_FAILED ? nullptr : block;
}
void unmapPages(void*, void* block, uint64_t size) {
    munmap(block, size);
}

// A loaded image is its buffer, and its string index can make it larger than
// the limit: appending into that room must stop at the limit too.
void appendPastTheLimitOfALoadedImage() {
    ylErr_setFatalHandler(fatalToStderr);
    YlAllocator pages = {};
    pages.alloc = mapPages;
    pages.dealloc = unmapPages;
    // The buffer fills the limit but for one number; the image of an index
    // without storage and the trailer follow.
    const uint32_t size = k_documentMaxSize - 8;
    const uint32_t indexBytes = 8;
    const uint64_t imageSize = uint64_t(size) + indexBytes + 12;
    uint8_t* image = static_cast<uint8_t*>(ylAllocator_alloc(&pages, imageSize, 16));
    ASSERT_NE(image, nullptr);
    // The index part is written out explicitly, as the loader reads it; the node bytes before it
    // stay untouched.
    memset(image + size, 0, indexBytes);
    // The words follow the trailer's order: buffer size, index size, root. A Null root reaches no
    // node, so the loader has none to check.
    const uint32_t trailer[3] = {size, indexBytes, YlValue_Null};
    memcpy(image + size + indexBytes, trailer, sizeof(trailer));
    YlDocument* loaded = ylDocument_load(image, imageSize, &pages);
    ASSERT_NE(loaded, nullptr);
    ASSERT_GT(loaded->capacity, k_documentMaxSize);
    ylDocument_addNumber(loaded, 1); // ends exactly at the limit
    ylDocument_addNumber(loaded, 2);
}

// The size in the message is the one the second number would need, 536870912 + 8. If a check in
// the helper fails, it returns early and the missing death fails the test.
TEST_F(DocumentDeathTest, AppendingPastTheMaximumIntoALoadedImageIsFatal) {
    EXPECT_DEATH(appendPastTheLimitOfALoadedImage(), "FATAL\\[Exceeded max document size: 536870920z\\]");
}

} // namespace
