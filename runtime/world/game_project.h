// A game project: the schema of a game's components, an ordered list of
// component classes whose positions are the component types of the worlds
// built from it. The project owns its classes (its destructor deletes them)
// and an interner for the texts read into them.
#pragma once

#include <cstdint>

#include "world/component_class.h"
#include "world/world_types.h"
#include "yl_core/dyn_string.h"
#include "yl_core/dynarray.h"
#include "yl_core/span.h"
#include "yl_core/string_interner.h"

namespace yorla {

class GameProject {
public:
    static constexpr uint32_t k_reservedClasses = 128;

    // Null allocator: the default one, for the name, the list and the interner.
    explicit GameProject(YlAllocator* allocator = nullptr);
    // Deletes every listed class, disposes the interner, frees the list and the name.
    ~GameProject();
    GameProject(const GameProject&) = delete;
    GameProject& operator=(const GameProject&) = delete;

    // Type index = position; the list keeps room for 128.
    void addComponentClass(ComponentClass* cls);
    // The list points into the caller's array: remove these classes before the
    // project is destroyed.
    void addComponentClasses(Span<ComponentClass> classes);
    // Every entry of the pointer; the rest keep their order and are renumbered.
    void removeComponentClass(ComponentClass* cls);
    // No range test.
    ComponentClass* getComponentClass(uint8_t type) const { return classes[type]; }
    // The first class of exactly that name, or null.
    ComponentClass* getComponentClass(StringView name) const;
    // One size per class, truncated to 16 bits.
    void getComponentSizes(uint16_t* out) const;
    // 0 without classes.
    uint64_t getHash() const;
    // Frees the name's storage and the list; the classes and the interner stay.
    void dispose();

    uint32_t classCount() const { return classes.count(); }

    DynString name;
    DynArray<ComponentClass*> classes;
    StringInterner interner;
};

// "Class.attribute" of the attribute holding the difference: the last one
// whose offset is not above the diff's offset.
DynString getLocationOfDiff(const GameProject& project, const entity::ComponentDiff& diff);

} // namespace yorla
