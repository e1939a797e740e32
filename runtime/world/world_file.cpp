/*
 * Saves a world and reads it back through an S11n token: the component classes first, then the
 * slot count, one chunk per slot, and last the string interner. The order of the fields is the
 * format, so a save function and its load function must change together; s11nEntity handles both
 * directions in one body and picks by whether s11n has a sink. Loading first checks the classes
 * and counts, then sets up or verifies the store, and then reads records straight into it. The
 * pool functions at the end use no token and copy raw memory.
 */
#include "world/world_file.h"

#include <cstring>

#include "world/component_class_internal.h"
#include "world/world_internal.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_core/string_interner_s11n.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

constexpr uint64_t k_maxText = 1024;
// The fewest bytes an entity takes, one without name or components in the
// binary encoding: chunk id 8, active flag 1, name length 4, mask 16,
// component count 4. The text encodings spend more on each.
constexpr int64_t k_minEntityBytes = 33;
// The most store a file may ask for. Every slot takes a record of every class
// and the classes come from the file, so a few kilobytes of empty entities can
// ask for gigabytes; the game's levels need well under a megabyte.
constexpr uint64_t k_maxFileStoreBytes = 64ull << 20;

const PODElement k_u8{1, PODElement::Unsigned, 8};
const PODElement k_u32{1, PODElement::Unsigned, 32};
const PODElement k_mask{2, PODElement::Unsigned, 64};

template <class T> void put(S11nToken& token, ByteSink& sink, const PODElement& element, T value, const char* key) {
    static_assert(sizeof(T) * 8 == 8 || sizeof(T) * 8 == 32);
    PODDescription description{1, &element};
    token.writePOD(sink, &value, 1, description, key);
}

// Takes no key, so a value is identified by its place in the stream: calls must follow the order
// of the matching put calls, with the same element.
template <class T> T get(S11nToken& token, ByteSource& source, const PODElement& element) {
    T value{};
    PODDescription description{1, &element};
    token.readPOD(source, &value, 1, description);
    return value;
}

// A view as a NUL-terminated text of at most 1023 bytes, what loading keeps.
struct TextCopy {
    char bytes[k_maxText];
    explicit TextCopy(StringView view) {
        uint64_t n = view.size < k_maxText - 1 ? view.size : k_maxText - 1;
        if (n != 0) {
            memcpy(bytes, view.data, n);
        }
        bytes[n] = 0;
    }
};

void putText(S11nToken& token, ByteSink& sink, StringView text, const char* key) {
    TextCopy copy(text);
    token.writeString(sink, copy.bytes, uint32_t(k_maxText), key);
}

// The view borrows text held by the interner inside s11n, so it must not outlive that interner.
StringView getText(const S11n& s11n, const char* key) {
    const char* text = nullptr;
    s11n.string(&text, k_maxText, key, 0);
    return StringView(text, strlen(text));
}

S11n readingS11n(ByteSource& source, S11nToken& token, StringInterner* interner, YlAllocator* allocator) {
    return S11n{nullptr, &source, &token, interner, nullptr, allocator};
}

// The layout description of one record: 128 bytes in place, more from the temporary allocator.
class RecordDescription {
public:
    explicit RecordDescription(const ComponentClass& cls) {
        // Reserves two elements per attribute, the most the call below may fill: three attributes
        // get room for six. With at most 255 attributes, the count of 510 fits the 16-bit field.
        uint64_t bytes = uint64_t(2 * cls.attributes.count()) * sizeof(PODElement);
        auto* elements = static_cast<PODElement*>(ylAllocator_alloc(m_buffer.allocator(), bytes, alignof(PODElement)));
        if (!elements) {
            ylMemory_outOfMemory(bytes);
        }
        size_t n = entity::componentClassPODDescription(cls, elements, 2 * cls.attributes.count());
        description = PODDescription{uint16_t(n), elements};
    }

    // Points into m_buffer, so it is usable only while this object lives.
    PODDescription description;

private:
    BufferedAllocator<128, TempAllocator> m_buffer;
};

[[noreturn]] void mismatch() {
    ylErr_callDataErrorHandler("World file does not match the world's components");
}

// What the stores and masks cannot take stops here, before the world is touched.
void checkFileClasses(const GameProject& project) {
    for (const ComponentClass* cls : project.classes) {
        impl_entity::checkComponentClass(*cls);
        size_t size = cls->getComponentSizeInBytes();
        // loadWorld holds record sizes in uint16_t, where 65536 would wrap to 0 and give the type
        // no room in the store.
        if (size > 0xFFFF) {
            ylErr_callDataErrorHandler("Component too large (%.*s: %zu bytes)", int(cls->name.size), cls->name.data,
                                       size);
        }
    }
}

} // namespace

void worldLoader_saveComponentClass(ByteSink& sink, S11nToken& token, const ComponentClass& cls) {
    putText(token, sink, cls.name, "name");
    putText(token, sink, cls.path, "path");
    putText(token, sink, cls.comment, "comment");
    // The count is stored in 8 bits: a wrapped one would lose attributes.
    if (cls.attributes.count() > 255) {
        ylErr_callFatalHandler("", 0, "Too many attributes in component class %.*s (%u, at most 255)",
                               int(cls.name.size), cls.name.data, cls.attributes.count());
    }
    put(token, sink, k_u8, uint8_t(cls.attributes.count()), "numAttributes");
    for (const ComponentAttribute& attribute : cls.attributes) {
        putText(token, sink, attribute.name, "name");
        putText(token, sink, attribute.comment, "comment");
        putText(token, sink, attribute.typeString, "typeString");
        put(token, sink, k_u8, uint8_t(attribute.type), "type");
        put(token, sink, k_u32, attribute.size, "size");
        put(token, sink, k_u32, attribute.alignment, "alignment");
        put(token, sink, k_u8, attribute.isPrivate, "isPrivate");
        put(token, sink, k_u8, attribute.isLocalized, "isLocalized");
    }
}

void worldLoader_loadComponentClass(ByteSource& source, S11nToken& token, ComponentClass& cls,
                                    StringInterner& interner) {
    S11n s11n = readingS11n(source, token, &interner, nullptr);
    cls.name = getText(s11n, "name");
    cls.path = getText(s11n, "path");
    cls.comment = getText(s11n, "comment");
    uint8_t count = get<uint8_t>(token, source, k_u8);
    for (uint8_t i = 0; i < count; ++i) {
        ComponentAttribute attribute{};
        attribute.name = getText(s11n, "name");
        attribute.comment = getText(s11n, "comment");
        attribute.typeString = getText(s11n, "typeString");
        attribute.extraText = StringView();
        attribute.type = ComponentAttributeType(get<uint8_t>(token, source, k_u8));
        attribute.size = get<uint32_t>(token, source, k_u32);
        attribute.alignment = get<uint32_t>(token, source, k_u32);
        attribute.isPrivate = get<uint8_t>(token, source, k_u8) != 0;
        attribute.isLocalized = get<uint8_t>(token, source, k_u8) != 0;
        // Appends to what cls already has, so the caller must pass a class without attributes.
        cls.attributes.push_back(attribute);
    }
}

void worldLoader_saveGameProject(ByteSink& sink, S11nToken& token, const GameProject& project) {
    uint32_t marker = token.writeChunkStart(sink, k_gameProjectChunkId);
    putText(token, sink, project.name, "name");
    put(token, sink, k_u32, project.classCount(), nullptr);
    // Written in index order: the type byte of a component record is an index into this list, and
    // the reader rebuilds it by adding classes in the same order.
    for (const ComponentClass* cls : project.classes) {
        worldLoader_saveComponentClass(sink, token, *cls);
    }
    token.writeChunkEnd(sink, marker);
}

void worldLoader_loadGameProject(ByteSource& source, S11nToken& token, GameProject& project) {
    uint32_t marker = s11nChunkBegin(k_gameProjectChunkId, source, token);
    S11n s11n = readingS11n(source, token, &project.interner, nullptr);
    s11n.string(project.name, k_maxText, "name", 0);
    uint32_t count = get<uint32_t>(token, source, k_u32);
    // Checked before the loop allocates a class. The limit also matches the sizes array in
    // loadWorld and the bits of a ComponentMask.
    if (count > entity::World::k_maxComponentTypes) {
        ylErr_callDataErrorHandler("Too many component classes (%u)", count);
    }
    for (uint32_t i = 0; i < count; ++i) {
        auto* cls = new ComponentClass();
        worldLoader_loadComponentClass(source, token, *cls, project.interner);
        project.addComponentClass(cls);
    }
    token.readChunkEnd(source, marker);
}

// Fields in order: active flag, name, enabled mask, component count, then for each component a
// type byte and the record. When reading, e must already exist in the world and the store must be
// laid out, since records go directly to their slot.
void s11nEntity(Entity e, entity::World& world, const GameProject& project, S11n& s11n) {
    uint32_t i = e.index();
    S11nToken& token = *s11n.token;
    bool writing = s11n.sink != nullptr;

    uint8_t isActive = 0;
    const char* name = nullptr;
    entity::ComponentMask mask{};
    uint32_t count = 0;
    if (writing) {
        isActive = world.isEntityValid(e) && world.entityState(e) == EntityState::Active;
        name = world.getEntityName(size_t(i));
        mask = world.enabledMasks[i];
        // Counts the alive types, not the enabled ones, so disabled components are saved too and
        // the mask tells them apart.
        count = impl_entity::typeCountOf(world.aliveMasks[i]);
        put(token, *s11n.sink, k_u8, isActive, "isActive");
        s11n.string(&name, k_maxText, "name", 0);
        token.writePOD(*s11n.sink, &mask, 1, PODDescription{1, &k_mask}, "componentMask");
        put(token, *s11n.sink, k_u32, count, "numComponents");
    } else {
        isActive = get<uint8_t>(token, *s11n.source, k_u8);
        s11n.string(&name, k_maxText, "name", 0);
        token.readPOD(*s11n.source, &mask, 1, PODDescription{1, &k_mask});
        count = get<uint32_t>(token, *s11n.source, k_u32);
    }
    // Runs in both directions. While reading, it takes the name from the caller's temporary
    // interner into the world's own, which outlives it.
    world.setEntityName(e, name);

    DynArray<entity::Component> components(ylMemory_scratchAllocator());
    if (writing) {
        world.getComponentsOfEntity(e, components);
    }
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t type = writing ? components[k].type : 0;
        if (writing) {
            put(token, *s11n.sink, k_u8, type, "type");
        } else {
            type = get<uint8_t>(token, *s11n.source, k_u8);
        }
        // Guards the indexing below: loadWorld makes sure the project has no more classes than the
        // world has types, so a type that passes is valid for the masks, offsets and sizes.
        if (type >= project.classCount()) {
            ylErr_callDataErrorHandler("Component type out of range");
        }
        void* record = writing ? components[k].data : nullptr;
        if (!writing) {
            world.aliveMasks[i].add(type);
            // A component whose type is missing from the mask was disabled when saved: it becomes
            // alive but not enabled.
            if (mask.has(type)) {
                world.enabledMasks[i].add(type);
            }
            // Records of one type lie side by side, indexed by slot: with an offset of 64 and a
            // size of 12, slot 3 starts at 64 + 36 = 100.
            record = world.store + world.componentOffsets[type] + uint64_t(i) * world.componentSizes[type];
            // Clears the world's full record size, because the file's record may be smaller and
            // the layout may leave gaps: a 12-byte record read into 16 bytes leaves the last 4
            // zero. The checksums in the snapshot code read those bytes too.
            memset(record, 0, world.componentSizes[type]);
        }
        const ComponentClass& cls = *project.getComponentClass(type);
        if (cls.attributes.empty()) {
            continue;
        }
        RecordDescription layout(cls);
        if (writing) {
            TextCopy key(cls.name);
            token.writePOD(*s11n.sink, record, 1, layout.description, key.bytes);
        } else {
            token.readPOD(*s11n.source, record, 1, layout.description);
        }
    }
    components.dispose();
    // An active entity gets its saved mask as both active and enabled mask. The state itself is
    // not set here; awaken does that later.
    if (!writing && isActive == 1) {
        world.activeMasks[i] = mask;
        world.enabledMasks[i] = mask;
    }
}

void WorldSavingSystem::saveWorld(ByteSink& sink, S11nToken& token, const entity::World& world,
                                  const GameProject& project) {
    uint32_t worldMarker = token.writeChunkStart(sink, k_worldChunkId);
    // The classes go first because the reader needs their sizes to lay out the store before the
    // first entity.
    worldLoader_saveGameProject(sink, token, project);
    uint32_t slots = uint32_t(world.slotCount());
    put(token, sink, k_u32, slots, nullptr);
    // Names are interned again into the world's own interner as they are written.
    entity::World& named = const_cast<entity::World&>(world);
    S11n s11n{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < slots; ++i) {
        uint32_t marker = token.writeChunkStart(sink, k_entityChunkId);
        s11nEntity(Entity::make(world.generations[i], i), named, project, s11n);
        token.writeChunkEnd(sink, marker);
    }
    // Must follow the loop: writing the entities interns their names, so saving the interner
    // earlier would miss those added there.
    StringInternerS11n::save(sink, token, *world.stringInterner());
    token.writeChunkEnd(sink, worldMarker);
}

void WorldSavingSystem::loadWorld(ByteSource& source, S11nToken& token, entity::World& world,
                                  size_t extraCapacity, YlAllocator* allocator) {
    uint32_t worldMarker = s11nChunkBegin(k_worldChunkId, source, token);
    // Holds entity names just while loading; setEntityName gives them to the world's own interner,
    // so this one can be disposed at the end.
    StringInterner names(allocator);
    S11n s11n = readingS11n(source, token, &names, allocator);
    {
        GameProject project(allocator);
        worldLoader_loadGameProject(source, token, project);
        checkFileClasses(project);
        uint32_t slots = get<uint32_t>(token, source, k_u32);
        ylLog_format(0, YL_LOG_INFO, "%zu entities in world, %zu entities free", size_t(slots), extraCapacity);
        if (!world.allocator) {
            // What initialize refuses, refused before the bytes are counted.
            if (extraCapacity > entity::World::k_maxCapacity ||
                slots > entity::World::k_maxCapacity - extraCapacity) {
                ylErr_callDataErrorHandler("World capacity too large (%zu)", size_t(slots) + extraCapacity);
            }
        }
        // The store is sized for the count, every slot with a record of each
        // class, before one entity is read: a count past what the bytes left
        // can hold is damage, and could ask for gigabytes.
        const int64_t size = source.size();
        // A negative size gives nothing to compare with, so the test is left out. With 330 bytes
        // left, 10 entities pass and 11 fail, as 11 * 33 = 363. The 64-bit product cannot overflow
        // for a 32-bit count.
        if (size >= 0 && int64_t(slots) * k_minEntityBytes > size - source.position) {
            ylErr_callDataErrorHandler("Invalid world file: more entities (%u) than the file holds", slots);
        }

        uint32_t classes = project.classCount();
        if (!world.allocator) {
            uint16_t sizes[entity::World::k_maxComponentTypes];
            project.getComponentSizes(sizes);
            // Laid out as initialize lays out the store: the caller's free
            // slots take a record of every file class too.
            const uint64_t capacity = uint64_t(slots) + extraCapacity;
            uint64_t store = 0;
            for (uint32_t t = 0; t < classes; ++t) {
                // Rounds each array up to 16 bytes: 10 slots of 12 bytes make 120, stored as 128.
                // Slots and sizes are at most 65535 here and classes at most 128, so the 64-bit
                // sum cannot wrap.
                store += (capacity * sizes[t] + 15) & ~uint64_t(15);
            }
            if (store > k_maxFileStoreBytes) {
                ylErr_callDataErrorHandler("Invalid world file: %u entities and %zu free slots need a store "
                                           "of %llu bytes (at most %llu)",
                                           slots, extraCapacity, static_cast<unsigned long long>(store),
                                           static_cast<unsigned long long>(k_maxFileStoreBytes));
            }
            world.initialize(sizes, classes, size_t(slots) + extraCapacity, allocator);
        } else {
            // Records are read at the file's sizes into the world's store.
            if (classes > world.typeCount) {
                mismatch();
            }
            for (uint32_t t = 0; t < classes; ++t) {
                // File type t is taken as world type t by position. A smaller file record is fine,
                // since s11nEntity zeroes the rest of the world's record; a larger one would run
                // into the next slot.
                if (project.classes[t]->getComponentSizeInBytes() > world.componentSizes[t]) {
                    mismatch();
                }
            }
        }
        for (uint32_t i = 0; i < slots; ++i) {
            // Binary chunks carry no length, so a chunk of another type cannot be skipped.
            uint32_t marker = s11nChunkBegin(k_entityChunkId, source, token);
            Entity e;
            // Each slot of the file becomes an entity, including slots that were free when saved.
            // Records are then placed by e.index(), the slot the world chose, not by i.
            world.createEntities(&e, 1);
            s11nEntity(e, world, project, s11n);
            token.readChunkEnd(source, marker);
        }
    }
    StringInternerS11n::load(source, token, *world.stringInterner());
    token.readChunkEnd(source, worldMarker);
    names.dispose();
}

namespace entity {

void saveWorld(ByteSink& sink, S11nToken& token, const World& world, const GameProject& project) {
    WorldSavingSystem::saveWorld(sink, token, world, project);
}

void loadWorld(ByteSource& source, S11nToken& token, World& world, size_t extraCapacity,
               YlAllocator* allocator) {
    WorldSavingSystem::loadWorld(source, token, world, extraCapacity, allocator);
}

// Layout in host byte order: a 12-byte head, then the store, one state byte per slot and one
// 16-byte mask per slot. Ten slots with a 256-byte store give 12 + 256 + 10 + 160 = 438 bytes.
void saveComponentPool(ByteSink& sink, const ComponentPool& pool, const uint8_t*) {
    uint32_t slots = uint32_t(pool.slotCount);
    uint64_t size = pool.storeSize;
    sink.write(&slots, sizeof(slots));
    sink.write(&size, sizeof(size));
    if (size != 0) {
        sink.write(pool.store, size);
    }
    if (slots != 0) {
        sink.write(pool.states, slots);
        sink.write(pool.activeMasks, uint64_t(slots) * sizeof(ComponentMask));
    }
}

void loadComponentPool(ByteSource& source, ComponentPool& pool, const uint8_t*, YlAllocator* allocator) {
    allocator = allocator ? allocator : ylMemory_defaultAllocator();
    uint32_t slots = 0;
    uint64_t size = 0;
    source.read(&slots, sizeof(slots));
    source.read(&size, sizeof(size));
    uint64_t maskBytes = uint64_t(slots) * sizeof(ComponentMask);
    auto* data = static_cast<uint8_t*>(ylAllocator_alloc(allocator, size, 16));
    auto* states = static_cast<uint8_t*>(ylAllocator_alloc(allocator, slots, 1));
    auto* masks = static_cast<ComponentMask*>(ylAllocator_alloc(allocator, maskBytes, 8));
    if ((!data && size != 0) || (!states && slots != 0) || (!masks && slots != 0)) {
        ylMemory_outOfMemory(size + slots + maskBytes);
    }
    if (size != 0) {
        source.read(data, size);
    }
    if (slots != 0) {
        source.read(states, slots);
        source.read(masks, maskBytes);
    }
    // Overwrites the pool's pointers without freeing them, so the pool must not own blocks on
    // entry. The new blocks belong to the caller, who has to free them with the same allocator, as
    // destroySnapshot does when given it.
    pool.slotCount = slots;
    pool.storeSize = size;
    pool.store = data;
    pool.states = states;
    pool.activeMasks = masks;
    pool.offsets = nullptr;
}

} // namespace entity
} // namespace yorla
