/*
 * Checks a reflection registry, a linked list of type records that are found by name and describe
 * size, alignment and fields. A field names its type by string until registration resolves it to a
 * record. The tests build records by hand, register them where needed, and query lookup,
 * classification, array and padding rules. Later tests walk a nested object through a callback and
 * turn it into a flat buffer that is restored in place. The list points straight at records on the
 * test's stack, so the fixture has to put the old root back after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_typeinfo.h"

namespace {

// Each test registers fresh records and restores the registry afterwards, so
// the tests do not depend on each other's registrations.
class Reflect : public testing::Test {
protected:
    // Saving the head is enough because registration links new records in front of it. When
    // TearDown runs, the test's own records are gone; resetting the root drops them without
    // reading them.
    void SetUp() override { m_savedRoot = reflect_rootTypeInfo; }
    void TearDown() override { reflect_rootTypeInfo = m_savedRoot; }

private:
    YlTypeInfo* m_savedRoot = nullptr;
};

// Snapshot of the list from the head, so the type registered last comes first.
std::vector<const YlTypeInfo*> registryList() {
    std::vector<const YlTypeInfo*> list;
    for (const YlTypeInfo* t = reflect_rootTypeInfo; t; t = t->next) {
        list.push_back(t);
    }
    return list;
}

TEST_F(Reflect, LookupFindsBuiltinsFirstThenRegisteredTypes) {
    const YlTypeInfo* f = ylReflect_lookupTypeInfo("float");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 4u);
    EXPECT_EQ(f->alignment, 4u);
    EXPECT_EQ(ylReflect_basicType(f), YlBasicType::Float);
    // No built-in record has this name, so it can be found only once the test has registered one.
    EXPECT_EQ(ylReflect_lookupTypeInfo("double"), nullptr);

    // The initializers give size, alignment, field count, fields and name, followed by a null
    // pointer.
    YlTypeInfo doubleType = {8, 8, 0, nullptr, "double", nullptr};
    ylReflect_registerTypeInfo(&doubleType);
    EXPECT_EQ(ylReflect_lookupTypeInfo("double"), &doubleType);
    // A registered type cannot shadow a built-in one.
    YlTypeInfo fakeFloat = {8, 8, 0, nullptr, "float", nullptr};
    ylReflect_registerTypeInfo(&fakeFloat);
    EXPECT_EQ(ylReflect_lookupTypeInfo("float"), f);
}

TEST_F(Reflect, BuiltinTable) {
    struct Row {
        const char* name;
        uint32_t size;
        YlBasicType basic;
    };
    // The size column is also the expected alignment, since the two are equal for these types.
    // Plain char is expected to count as signed.
    const Row rows[] = {
        {"int8_t", 1, YlBasicType::Signed},     {"int16_t", 2, YlBasicType::Signed},
        {"int32_t", 4, YlBasicType::Signed},    {"uint8_t", 1, YlBasicType::Unsigned},
        {"uint16_t", 2, YlBasicType::Unsigned}, {"uint32_t", 4, YlBasicType::Unsigned},
        {"char", 1, YlBasicType::Signed},       {"int", 4, YlBasicType::Signed},
        {"float", 4, YlBasicType::Float},
    };
    for (const Row& row : rows) {
        const YlTypeInfo* type = ylReflect_lookupTypeInfo(row.name);
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(type->size, row.size) << row.name;
        EXPECT_EQ(type->alignment, row.size) << row.name;
        EXPECT_EQ(type->fieldCount, 0u) << row.name;
        EXPECT_EQ(ylReflect_basicType(type), row.basic) << row.name;
    }
}

// Works on records that were never registered: the classification needs just the record itself.
TEST_F(Reflect, BasicTypeClassifiesByFieldsThenName) {
    // The initializers give the type's name in the inner braces, then the field's name, flags,
    // offset and size.
    YlFieldInfo field = {{"int"}, "x", 0, 0, 4};
    // Having a field outweighs the name, so this is a struct although it is called "int".
    YlTypeInfo structNamedInt = {4, 4, 1, &field, "int", nullptr};
    // With no fields the name decides, and here the trailing star makes it a pointer.
    YlTypeInfo pointer = {8, 8, 0, nullptr, "Thing*", nullptr};
    YlTypeInfo unnamed = {8, 8, 0, nullptr, "", nullptr};
    YlTypeInfo other = {8, 8, 0, nullptr, "double", nullptr};
    EXPECT_EQ(ylReflect_basicType(&structNamedInt), YlBasicType::Struct);
    EXPECT_EQ(ylReflect_basicType(&pointer), YlBasicType::Pointer);
    EXPECT_EQ(ylReflect_basicType(&unnamed), YlBasicType::Unknown);
    EXPECT_EQ(ylReflect_basicType(&other), YlBasicType::Unknown);
}

TEST_F(Reflect, FieldsNamingALaterTypeResolveWhenItIsRegistered) {
    YlFieldInfo outerFields[] = {{{"Inner"}, "inner", 0, 0, 8}, {{"int"}, "count", 0, 8, 4}};
    YlTypeInfo outer = {12, 4, 2, outerFields, "Outer", nullptr};
    YlFieldInfo innerFields[] = {{{"float"}, "x", 0, 0, 4}, {{"float"}, "y", 0, 4, 4}};
    YlTypeInfo inner = {8, 4, 2, innerFields, "Inner", nullptr};

    // Registering Outer resolves what is known by then: the int field gets its record, while the
    // Inner field keeps its name and has no type yet.
    ylReflect_registerTypeInfo(&outer);
    EXPECT_EQ(outerFields[0].flags & YL_FIELD_RESOLVED, 0);
    EXPECT_EQ(ylReflect_fieldType(&outerFields[0]), nullptr);
    EXPECT_STREQ(ylReflect_fieldTypeName(&outerFields[0]), "Inner");
    EXPECT_NE(outerFields[1].flags & YL_FIELD_RESOLVED, 0);
    EXPECT_EQ(outerFields[1].typeInfo, ylReflect_lookupTypeInfo("int"));

    // Registering Inner also reaches back into Outer, registered earlier, and fills in the field
    // that was waiting for this name.
    ylReflect_registerTypeInfo(&inner);
    EXPECT_NE(outerFields[0].flags & YL_FIELD_RESOLVED, 0);
    EXPECT_EQ(outerFields[0].typeInfo, &inner);
    EXPECT_EQ(ylReflect_fieldType(&outerFields[0]), &inner);
    // Comparing by name still works after the field has been resolved to a record.
    EXPECT_TRUE(ylReflect_fieldTypeEquals(&outerFields[0], "Inner"));
    EXPECT_FALSE(ylReflect_fieldTypeEquals(&outerFields[0], "Outer"));
}

// Linking a record a second time would overwrite its next pointer and could close the list into a
// loop, so a repeated registration must be ignored wherever the record sits: head, middle or
// further back.
TEST_F(Reflect, RegisteringTwiceLeavesTheListUnchanged) {
    YlTypeInfo a = {4, 4, 0, nullptr, "A", nullptr};
    YlTypeInfo b = {4, 4, 0, nullptr, "B", nullptr};
    YlTypeInfo c = {4, 4, 0, nullptr, "C", nullptr};
    ylReflect_registerTypeInfo(&a);
    ylReflect_registerTypeInfo(&b);
    ylReflect_registerTypeInfo(&c);
    std::vector<const YlTypeInfo*> before = registryList();
    ylReflect_registerTypeInfo(&c); // the head
    ylReflect_registerTypeInfo(&a); // the oldest of the three
    ylReflect_registerTypeInfo(&b);
    EXPECT_EQ(registryList(), before);
    // At least three, not exactly three: the fixture keeps the root it finds, so older
    // registrations may follow these records.
    ASSERT_GE(before.size(), 3u);
    EXPECT_EQ(before[0], &c);
    EXPECT_EQ(before[1], &b);
    EXPECT_EQ(before[2], &a);
}

TEST_F(Reflect, FieldIsArrayWhenItsSizeIsAMultipleOfTheType) {
    struct Row {
        const char* type;
        uint16_t size;
        bool array;
    };
    // For the 2-byte type, 8 bytes are four elements, 2 bytes a single value, and 3 bytes no whole
    // multiple. An unknown type has no size to compare with, so its field is no array.
    const Row rows[] = {{"uint16_t", 8, true}, {"uint16_t", 2, false}, {"uint16_t", 3, false},
                        {"Unknown", 8, false}, {"uint8_t", 1, false},  {"uint8_t", 16, true}};
    for (const Row& row : rows) {
        // The field belongs to no registered type, so the element size has to be found through the
        // type's name.
        YlFieldInfo field = {{row.type}, "f", 0, 0, row.size};
        EXPECT_EQ(ylReflect_fieldIsArray(&field), row.array) << row.type << " " << row.size;
    }
}

TEST_F(Reflect, PaddingBetweenAndAfterFields) {
    // Field a ends at byte 1 and b starts at byte 4, which leaves 3 bytes between them.
    YlFieldInfo padded[] = {{{"uint8_t"}, "a", 0, 0, 1}, {{"uint32_t"}, "b", 0, 4, 4}};
    YlTypeInfo paddedType = {8, 4, 2, padded, "Padded", nullptr};
    EXPECT_TRUE(ylReflect_typeContainsPadding(&paddedType));
    EXPECT_EQ(ylReflect_fieldPadding(&paddedType, 0), 0);
    // Padding is counted for the field it precedes: the gap of 3 belongs to index 1 and not to
    // index 0.
    EXPECT_EQ(ylReflect_fieldPadding(&paddedType, 1), 3);

    YlFieldInfo dense[] = {{{"uint32_t"}, "a", 0, 0, 4}, {{"uint32_t"}, "b", 0, 4, 4}};
    YlTypeInfo denseType = {8, 4, 2, dense, "Dense", nullptr};
    EXPECT_FALSE(ylReflect_typeContainsPadding(&denseType));

    // The fields end at byte 8 of 12, so the last 4 bytes are padding although there is no gap
    // between the fields.
    YlTypeInfo tailPadded = {12, 4, 2, dense, "Tail", nullptr};
    EXPECT_TRUE(ylReflect_typeContainsPadding(&tailPadded));

    // Without fields there is nothing to measure against, so the size alone does not count as
    // padding.
    YlTypeInfo noFields = {12, 4, 0, nullptr, "Empty", nullptr};
    EXPECT_FALSE(ylReflect_typeContainsPadding(&noFields));
}

TEST_F(Reflect, LookupFieldDataGivesTheFieldsAddress) {
    struct Record {
        uint32_t a;
        float b;
    } record = {1, 2.5f};
    YlFieldInfo fields[] = {{{"uint32_t"}, "a", 0, offsetof(Record, a), 4},
                            {{"float"}, "b", 0, offsetof(Record, b), 4}};
    YlTypeInfo type = {sizeof(Record), 4, 2, fields, "Record", nullptr};
    EXPECT_EQ(ylReflect_lookupFieldData(&type, "b", &record), &record.b);
    EXPECT_EQ(ylReflect_lookupFieldData(&type, "c", &record), nullptr);
}

// ---------------------------------------------------------------- walks and the flat form

struct Nested {
    uint32_t a;
    uint32_t b;
};
struct Holder {
    uint32_t id;
    uint32_t pad;
    Nested nested;
};
// The sizes and offsets written out in FlatTypes depend on this layout, with the nested record at
// byte 8 of the holder.
static_assert(sizeof(Holder) == 16 && sizeof(Nested) == 8);

struct FlatTypes {
    YlFieldInfo nestedFields[2] = {{{"uint32_t"}, "a", 0, 0, 4}, {{"uint32_t"}, "b", 0, 4, 4}};
    YlTypeInfo nested = {8, 4, 2, nestedFields, "FlatNested", nullptr};
    YlFieldInfo holderFields[3] = {
        {{"uint32_t"}, "id", 0, 0, 4}, {{"uint32_t"}, "pad", 0, 4, 4}, {{"FlatNested"}, "nested", 0, 8, 8}};
    YlTypeInfo holder = {16, 4, 3, holderFields, "FlatHolder", nullptr};
    // The nested type goes first so that the holder's field finds it at once. The registry keeps
    // pointers to these members, so the object must outlive their use in the test.
    FlatTypes() {
        ylReflect_registerTypeInfo(&nested);
        ylReflect_registerTypeInfo(&holder);
    }
};

// The default of -1 matches none of the events 0, 1 and 2, so the walk runs to its end.
struct WalkLog {
    std::vector<std::string> events;
    int stopAtEvent = -1;
};

// Walk callback that notes "event:type name" and replies 0 to stop or 1 to go on. For a field
// event the type is the one that contains the field.
int logWalk(int32_t event, void* address, const YlTypeInfo* type, void* user) {
    WalkLog* log = static_cast<WalkLog*>(user);
    log->events.push_back(std::to_string(event) + ":" + type->name);
    return event == log->stopAtEvent ? 0 : 1;
}

TEST_F(Reflect, WalkDeliversBeginFieldsAndEndDepthFirst) {
    FlatTypes types;
    Holder holder = {};
    WalkLog log;
    EXPECT_TRUE(ylReflect_forEach(&holder, &types.holder, logWalk, &log));
    // Event 0 begins a record, 1 announces a field and 2 ends a record. The third field of the
    // holder is the nested record, which is walked right after its field event and before the
    // holder's end.
    EXPECT_THAT(log.events, testing::ElementsAre("0:FlatHolder", "1:FlatHolder", "1:FlatHolder",
                                                 "1:FlatHolder", "0:FlatNested", "1:FlatNested",
                                                 "1:FlatNested", "2:FlatNested", "2:FlatHolder"));
}

TEST_F(Reflect, AZeroReplyToAFieldEventStopsTheWalk) {
    FlatTypes types;
    Holder holder = {};
    WalkLog log;
    log.stopAtEvent = 1;
    EXPECT_FALSE(ylReflect_forEach(&holder, &types.holder, logWalk, &log));
    EXPECT_THAT(log.events, testing::ElementsAre("0:FlatHolder", "1:FlatHolder"));

    // A 0 reply to an end event makes the walk report false as well; the first one to arrive is
    // the nested record's.
    WalkLog endLog;
    endLog.stopAtEvent = 2;
    EXPECT_FALSE(ylReflect_forEach(&holder, &types.holder, logWalk, &endLog));
}

TEST_F(Reflect, ABasicTypeWalksWithoutEvents) {
    uint32_t value = 0;
    WalkLog log;
    EXPECT_TRUE(ylReflect_forEach(&value, ylReflect_lookupTypeInfo("uint32_t"), logWalk, &log));
    EXPECT_TRUE(log.events.empty());
}

TEST_F(Reflect, FlatFormIsTheRecordFollowedByItsNestedRecords) {
    FlatTypes types;
    Holder holder = {7, 0, {11, 13}};
    uint32_t size = 0;
    uint8_t* flat = static_cast<uint8_t*>(ylReflect_serialize(&holder, &types.holder, &size, nullptr));
    ASSERT_NE(flat, nullptr);
    // The 16 bytes of the holder are followed by 8 for the nested record, which is thus stored
    // twice: inside the holder at byte 8 and again at byte 16.
    ASSERT_EQ(size, 24u);
    EXPECT_EQ(memcmp(flat, &holder, 16), 0);
    EXPECT_EQ(memcmp(flat + 16, &holder.nested, 8), 0);

    // The nested copy is what a reader restores.
    Nested changed = {21, 23};
    // Spoiling the copy inside the holder and changing the one at byte 16 shows which of the two
    // the reader uses.
    memcpy(flat + 8, "garbage!", 8);
    memcpy(flat + 16, &changed, 8);
    // The buffer itself becomes the record: the result points at flat, so it is valid only as long
    // as the buffer is.
    Holder* restored = static_cast<Holder*>(ylReflect_deserialize(flat, size, &types.holder));
    ASSERT_EQ(restored, reinterpret_cast<Holder*>(flat));
    EXPECT_EQ(restored->id, 7u);
    EXPECT_EQ(restored->nested.a, 21u);
    EXPECT_EQ(restored->nested.b, 23u);

    // A size of 0 is not known and reads unchecked; a larger size leaves room.
    const struct {
        uint32_t size;
        Nested nested;
    } unchecked[] = {{0, {31, 33}}, {64, {41, 43}}};
    for (const auto& c : unchecked) {
        memcpy(flat + 16, &c.nested, 8);
        restored = static_cast<Holder*>(ylReflect_deserialize(flat, c.size, &types.holder));
        ASSERT_EQ(restored, reinterpret_cast<Holder*>(flat)) << c.size;
        EXPECT_EQ(restored->nested.a, c.nested.a);
        EXPECT_EQ(restored->nested.b, c.nested.b);
    }

    // A flat form too short for its nested records is refused.
    EXPECT_EQ(ylReflect_deserialize(flat, 20, &types.holder), nullptr);
    // The flat buffer belongs to the caller and goes back to the default allocator with the size
    // that serializing reported.
    ylAllocator_freeSize(ylMemory_defaultAllocator(), flat, size);
}

class ReflectDeathTest : public Reflect {
protected:
    void SetUp() override {
        // The base saves the registry root; without this call TearDown would reset the root to
        // null.
        Reflect::SetUp();
        // The threadsafe style runs the test program anew for the child instead of going on from a
        // plain fork.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(ReflectDeathTest, WalkingAnUnknownTypeStopsTheProgram) {
    // With no fields and a name that is not built in, this type classifies as unknown, so the walk
    // has no way to handle the value. The message must name the type.
    YlTypeInfo unknown = {8, 8, 0, nullptr, "double", nullptr};
    uint64_t value = 0;
    WalkLog log;
    EXPECT_DEATH(ylReflect_forEach(&value, &unknown, logWalk, &log), "double");
}

} // namespace
