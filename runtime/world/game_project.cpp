/*
 * Maintains a game's ordered list of component classes, where a class's position is also the type
 * index written into it. Adding gives the next position and removing closes the gap and renumbers,
 * so a type index or size table taken earlier no longer fits after a removal. The name lookup, the
 * size table and the hash walk the same list in the same order.
 */
#include "world/game_project.h"

#include <cstring>

#include "world/component_class_internal.h"

namespace yorla {

GameProject::GameProject(YlAllocator* allocator) : name(allocator), classes(allocator), interner(allocator) {}

GameProject::~GameProject() {
    // Each listed pointer must come from new and be listed once, since each entry is deleted.
    for (ComponentClass* cls : classes) {
        delete cls;
    }
    interner.dispose();
    classes.dispose();
    ylString_dispose(&name);
}

void GameProject::addComponentClass(ComponentClass* cls) {
    // The count is read before the push, so it equals the position the class is about to take.
    cls->typeIndex = uint8_t(classes.count());
    if (classes.capacity() < k_reservedClasses) {
        classes.reserve(k_reservedClasses);
    }
    classes.push_back(cls);
}

void GameProject::addComponentClasses(Span<ComponentClass> list) {
    classes.reserve(uint32_t(classes.count() + list.count));
    for (ComponentClass& cls : list) {
        addComponentClass(&cls);
    }
}

// Compacts in place: kept never passes i, so no entry is overwritten before it is read. Removing B
// from A, B, C moves C to position 1 and sets its typeIndex to 1. The removed class is not deleted
// and keeps its old typeIndex.
void GameProject::removeComponentClass(ComponentClass* cls) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < classes.count(); ++i) {
        if (classes[i] != cls) {
            classes[kept++] = classes[i];
        }
    }
    classes.resize(kept);
    for (uint32_t i = 0; i < kept; ++i) {
        classes[i]->typeIndex = uint8_t(i);
    }
}

ComponentClass* GameProject::getComponentClass(StringView wanted) const {
    for (ComponentClass* cls : classes) {
        // Comparing sizes first keeps memcmp within both texts.
        if (cls->name.size == wanted.size && memcmp(cls->name.data, wanted.data, wanted.size) == 0) {
            return cls;
        }
    }
    return nullptr;
}

void GameProject::getComponentSizes(uint16_t* out) const {
    for (uint32_t t = 0; t < classes.count(); ++t) {
        // The caller's array needs room for classCount() entries.
        out[t] = uint16_t(classes[t]->getComponentSizeInBytes());
    }
}

uint64_t GameProject::getHash() const {
    uint64_t h = 0;
    for (const ComponentClass* cls : classes) {
        h = impl_entity::combineHash(h, cls->getHash());
    }
    return h;
}

void GameProject::dispose() {
    ylString_dispose(&name);
    classes.dispose();
}

DynString getLocationOfDiff(const GameProject& project, const entity::ComponentDiff& diff) {
    const ComponentClass& cls = *project.getComponentClass(diff.type);
    StringView attribute;
    // The last match in list order wins, so this relies on attributes listed by rising offset.
    // With offsets 0, 12 and 16, a difference at 14 names the second attribute.
    for (uint32_t i = 0; i < cls.attributes.count(); ++i) {
        if (cls.getAttributeOffset(i) <= diff.offset) {
            attribute = cls.attributes[i].name;
        }
    }
    using operators::operator+;
    return cls.name + StringView(".", 1) + attribute;
}

} // namespace yorla
