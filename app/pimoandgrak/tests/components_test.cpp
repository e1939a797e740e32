/*
 * Checks that the component table, the C++ records and the embedded schema chunk describe the same
 * 62 component types. The table is turned into a GameProject, whose sizes and offsets are compared
 * with the record constants and then used to lay out a world that is saved, loaded and compared
 * byte for byte. The embedded chunk is loaded into a second GameProject and held against the table
 * and against literal values. Each test builds its own projects and worlds, so they share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pimoandgrak/components/component_project.h"
#include "pimoandgrak/components/component_records.h"
#include "world/world.h"
#include "world/world_file.h"
#include "yl_core/s11n_binary.h"

using namespace pimoandgrak;

namespace {

// Copies by pointer and size, so zero bytes inside the binary output do not end the string early.
std::string bytesOf(const yorla::StringSink& sink) {
    yorla::StringView view = sink.string();
    return std::string(view.data, view.size);
}

} // namespace

TEST(Components, RecordsMatchTheWorldsLayoutOfTheTable) {
    yorla::GameProject project;
    componentTable_fillProject(project);
    ASSERT_EQ(project.classCount(), 62u);
    // Runs on through all classes without a reset, because the field records are one flat list.
    // That list must therefore keep the order of the project: class by class, and attribute by
    // attribute within a class.
    int at = 0;
    for (uint32_t c = 0; c < project.classCount(); ++c) {
        const yorla::ComponentClass& cls = *project.getComponentClass(uint8_t(c));
        SCOPED_TRACE(std::string(cls.name.data, cls.name.size));
        EXPECT_EQ(cls.typeIndex, c);
        // The size is obtained by two routes, from the project's class and from the table, and
        // both must give the recorded one.
        EXPECT_EQ(cls.getComponentSizeInBytes(), k_componentRecordSizes[c]);
        EXPECT_EQ(componentTable_recordSize(int(c)), k_componentRecordSizes[c]);
        for (uint32_t i = 0; i < cls.attributes.count(); ++i, ++at) {
            const ComponentFieldRecord& field = k_componentFieldRecords[at];
            EXPECT_EQ(std::string(cls.name.data, cls.name.size), field.record);
            EXPECT_EQ(std::string(cls.attributes[i].name.data, cls.attributes[i].name.size), field.member);
            EXPECT_EQ(cls.getAttributeOffset(i), field.offset) << field.member;
        }
    }
    // The loop only visits attributes that the project has, so a class that lost its last
    // attribute is noticed here, by the total.
    EXPECT_EQ(at, k_componentAttributeCount);

    // Pinned by hand: what other systems rely on.
    struct Pin {
        ComponentType type;
        size_t size;
    };
    // Literal numbers, so a layout change made consistently in the table and the records still
    // fails here.
    const Pin pins[] = {{ComponentType_Text, 40},       {ComponentType_Layer, 52},
                        {ComponentType_Button, 40},     {ComponentType_BlowingOne, 72},
                        {ComponentType_LevelInfo, 32},  {ComponentType_ParticleEmitter, 168},
                        {ComponentType_Canvas, 1},      {ComponentType_Outline, 48},
                        {ComponentType_Transform, 24},  {ComponentType_CheckBox, 36}};
    uint16_t sizes[128] = {};
    project.getComponentSizes(sizes);
    for (const Pin& pin : pins) {
        EXPECT_EQ(sizes[pin.type], pin.size) << int(pin.type);
    }
    EXPECT_EQ(project.getComponentClass(ComponentType_Text)->getAttributeOffset(1), 8u);
    EXPECT_EQ(project.getComponentClass(ComponentType_Layer)->getAttributeOffset(1), 4u);
    EXPECT_EQ(project.getComponentClass(ComponentType_Button)->getAttributeOffset(4), 16u);
}

TEST(Components, AWorldOfEveryTypeComesBackByteForByte) {
    yorla::GameProject project;
    componentTable_fillProject(project);
    uint16_t sizes[128] = {};
    project.getComponentSizes(sizes);

    yorla::entity::World world;
    world.initialize(sizes, 62, 4, nullptr);
    std::vector<yorla::Entity> entities;
    // Carried on from attribute to attribute, type to type and entity to entity, so neighbouring
    // fields get different bytes and a field loaded from a shifted offset shows up.
    uint8_t pattern = 1;
    for (int n = 0; n < 2; ++n) {
        yorla::Entity e = world.createEntity();
        for (uint8_t t = 0; t < 62; ++t) {
            auto* record = static_cast<uint8_t*>(world.addComponentToEntity(e, t, true));
            const ComponentClassInfo& info = k_componentClasses[t];
            // Every attribute byte patterned, bools 0 or 1; padding stays zero.
            for (int i = 0; i < info.attributeCount; ++i) {
                const ComponentAttributeInfo& a = k_componentAttributes[info.firstAttribute + i];
                size_t offset = componentTable_attributeOffset(t, i);
                // The kind's size times the count, so an array attribute is filled to its last
                // element.
                size_t length = componentKind_size(a.kind) * a.count;
                for (size_t b = 0; b < length; ++b) {
                    record[offset + b] = a.kind == ComponentKind::Bool ? pattern & 1 : pattern;
                    // The sum is done in int and the cast keeps the low byte: 1, 10, 73, then 73 *
                    // 7 + 3 = 514, which becomes 2, then 17. Odd and even values alternate, so
                    // bool bytes, which take the lowest bit, alternate between 1 and 0.
                    pattern = uint8_t(pattern * 7 + 3);
                }
            }
        }
        world.activateEntity(e);
        entities.push_back(e);
    }

    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::entity::saveWorld(sink, token, world, project);
    std::string file = bytesOf(sink);
    // The source is given pointers into file, so file has to stay alive and unchanged until
    // loadWorld returns.
    yorla::StringSource source(file.data(), file.data() + file.size());
    yorla::entity::World loaded;
    yorla::entity::loadWorld(source, token, loaded, 0, nullptr);

    ASSERT_EQ(loaded.typeCount, 62u);
    for (yorla::Entity e : entities) {
        for (uint8_t t = 0; t < 62; ++t) {
            // The handles created in the saved world are used on the loaded one as well, so
            // loading must also preserve entity identity.
            const void* a = world.getComponentOfEntity(e, t, sizes[t]);
            const void* b = loaded.getComponentOfEntity(e, t, sizes[t]);
            // An assertion rather than an expectation, as memcmp must not be given a null pointer.
            ASSERT_NE(b, nullptr) << int(t);
            // Compares whole records, padding included, which works only while padding is zero on
            // both sides.
            EXPECT_EQ(memcmp(a, b, sizes[t]), 0) << "type " << int(t);
        }
    }
    // A record read back through its C++ type.
    const auto* text = static_cast<const Text*>(loaded.getComponentOfEntity(entities[1], ComponentType_Text, 40));
    const auto* original = static_cast<const Text*>(world.getComponentOfEntity(entities[1], ComponentType_Text, 40));
    EXPECT_EQ(text->text.get(), original->text.get());
    EXPECT_EQ(text->font.get(), original->font.get());
    world.dispose();
    loaded.dispose();
}

// A 64-bit value is kept as two 32-bit halves. The low half here, 0x89abcdef, has its top bit set,
// so joining the halves with sign extension would overwrite the high half with ones; the key below
// has the top bit of its high half set instead.
TEST(Components, PackedIdsHoldTheWholeValue) {
    PackedAssetID id{};
    id.set(yorla::AssetID(0x0123456789abcdefull));
    EXPECT_EQ(id.low, 0x89abcdefu);
    EXPECT_EQ(id.high, 0x01234567u);
    EXPECT_EQ(id.get().value, 0x0123456789abcdefull);
    PackedStringKey key{};
    key.set(yorla::StringGUID{0xfedcba9876543210ull});
    EXPECT_EQ(key.get().value, 0xfedcba9876543210ull);
    // An alignment of 4 lets the 8 bytes start at any multiple of 4 in a record, where a plain
    // 64-bit integer could require a multiple of 8.
    static_assert(alignof(PackedAssetID) == 4 && sizeof(PackedAssetID) == 8);
}

TEST(ProjectChunk, EmbeddedSchemaIsTheTablesChunk) {
    // Identifier 0x115fc95043460021, little-endian, then the name.
    const uint8_t head[] = {0x21, 0x00, 0x46, 0x43, 0x50, 0xc9, 0x5f, 0x11, 11, 0, 0, 0,
                            'P', 'i', 'm', 'o', 'A', 'n', 'd', 'G', 'r', 'a', 'k', 62, 0, 0, 0};
    // The head is 27 bytes: 8 of identifier, a 4-byte length of 11, the 11 letters without a
    // terminator, and a 4-byte 62.
    EXPECT_EQ(memcmp(k_gameProjectData, head, sizeof(head)), 0);
    // The array is three bytes longer than the 8429 the loader consumes below; those three must be
    // zero.
    EXPECT_EQ(sizeof(k_gameProjectData), 8432u);
    EXPECT_EQ(k_gameProjectData[8429], 0);
    EXPECT_EQ(k_gameProjectData[8430], 0);
    EXPECT_EQ(k_gameProjectData[8431], 0);

    yorla::StringSource source(reinterpret_cast<const char*>(k_gameProjectData),
                               reinterpret_cast<const char*>(k_gameProjectData) + k_gameProjectDataSize);
    yorla::BinaryS11nToken token;
    yorla::GameProject loaded;
    yorla::worldLoader_loadGameProject(source, token, loaded);
    EXPECT_EQ(source.position, 8429);
    EXPECT_EQ(std::string(loaded.name.data, loaded.name.length), "PimoAndGrak");
    ASSERT_EQ(loaded.classCount(), 62u);

    std::vector<std::string> comments;
    int colors = 0;
    for (uint32_t c = 0; c < 62; ++c) {
        const yorla::ComponentClass& cls = *loaded.getComponentClass(uint8_t(c));
        const ComponentClassInfo& info = k_componentClasses[c];
        EXPECT_EQ(std::string(cls.name.data, cls.name.size), info.name);
        EXPECT_EQ(std::string(cls.path.data, cls.path.size), info.name);
        EXPECT_EQ(cls.comment.size, 0u);
        // Stops the test on a mismatch, since the loop below indexes the loaded attributes by the
        // table's count.
        ASSERT_EQ(cls.attributes.count(), info.attributeCount) << info.name;
        for (uint32_t i = 0; i < info.attributeCount; ++i) {
            const yorla::ComponentAttribute& a = cls.attributes[i];
            // Each class owns a consecutive run of the flat attribute table, beginning at
            // firstAttribute.
            const ComponentAttributeInfo& expected = k_componentAttributes[info.firstAttribute + i];
            EXPECT_EQ(std::string(a.name.data, a.name.size), expected.name);
            // Two separate enums compared by number, so their numbering has to stay in step.
            EXPECT_EQ(uint8_t(a.type), uint8_t(expected.kind));
            EXPECT_EQ(a.size, expected.count);
            EXPECT_EQ(a.alignment, expected.alignment);
            EXPECT_FALSE(a.isPrivate);
            EXPECT_FALSE(a.isLocalized);
            if (a.comment.size) {
                comments.push_back(std::string(cls.name.data, cls.name.size) + "." +
                                   std::string(a.name.data, a.name.size) + ": " +
                                   std::string(a.comment.data, a.comment.size));
            }
            // Adds 1 when both conditions hold, otherwise 0.
            colors += a.alignment == 16 && std::string(a.typeString.data, a.typeString.size) == "yorla::Color4";
        }
    }
    const std::vector<std::string> expectedComments = {
        "BoardPosition.x: Left-most tile is at 0, right-most tile is BOARD_ARRAY_X-1",
        "BoardPosition.y: Top-most tile is at BOARD_ARRAY_Y-1, bottom-most tile is at 0",
        "BoardPosition.width: Number of tiles in X direction",
        "BoardPosition.height: Number of tiles in Y direction",
        "BoardPosition.margin: Number of empty spacing tiles on each side",
        "Origin.position: Upper left = 0/0, lower right = 1/1",
        "MenuElement.tiledPosition: Original Tiled editor position",
    };
    // Comments were gathered in class and attribute order, so an extra, missing or reordered one
    // fails as surely as a changed text.
    EXPECT_EQ(comments, expectedComments);
    EXPECT_EQ(colors, 3);

    // Type strings as declared; plain kinds carry none.
    auto typeOf = [&](ComponentType t, uint32_t i) {
        const yorla::ComponentAttribute& a = loaded.getComponentClass(t)->attributes[i];
        return std::string(a.typeString.data, a.typeString.size);
    };
    EXPECT_EQ(typeOf(ComponentType_Text, 3), "yorla::TextAlignment");
    EXPECT_EQ(typeOf(ComponentType_Text, 5), "yorla::RGBAPixel");
    EXPECT_EQ(typeOf(ComponentType_Text, 1), "");
    EXPECT_EQ(typeOf(ComponentType_Sprite, 3), "yorla::TextureHandle");
    EXPECT_EQ(typeOf(ComponentType_Pimo, 0), "pimoandgrak::PimoGrakState");
    EXPECT_EQ(typeOf(ComponentType_UnlockableLand, 0), "LevelIndex");
    EXPECT_EQ(typeOf(ComponentType_GameState, 0), "");
    EXPECT_EQ(typeOf(ComponentType_Transform, 1), "yorla::Degree");

    yorla::GameProject fromTable;
    componentTable_fillProject(fromTable);
    // Compares the embedded chunk with a project built afresh from the table; changing the table
    // without regenerating the chunk breaks this.
    EXPECT_EQ(loaded.getHash(), fromTable.getHash());
    // Without this, two hashes that were both zero would satisfy the check above.
    EXPECT_NE(loaded.getHash(), 0u);
}
