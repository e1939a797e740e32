// The one description of the game's 62 component classes, in type order: per
// attribute its name, kind, element count, alignment (0: the kind's own), the
// type it is declared with and its comment. The record checks, the embedded
// project schema and the schema of every world file the game's tools write
// all come from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pimoandgrak {

// The schema's kind codes.
enum class ComponentKind : uint8_t { Int = 0, Float = 1, Bool = 2, String = 3, Entity = 4, AssetID = 5 };

// One row of the flat attribute list. It does not name its class; that follows from the class row
// whose range covers it.
struct ComponentAttributeInfo {
    const char* name;
    // Sets the size of one element and, unless alignment overrides it, where the attribute may
    // start.
    ComponentKind kind;
    // Number of elements of that kind, not bytes: a Vector3 is Float with count 3 and takes 12
    // bytes.
    uint32_t count;
    // In bytes. The Color4 attributes ask for 16 here, where a plain Float would start at any
    // multiple of 4.
    uint32_t alignment;
    const char* typeString; // empty for plain kinds
    // Goes into the project schema together with the name; the layout functions do not read it.
    const char* comment;
};

// One component class as a range of rows in the attribute list; its own position in
// k_componentClasses is its place in the type order.
struct ComponentClassInfo {
    const char* name;
    uint16_t firstAttribute; // in k_componentAttributes
    // 0 marks a tag, a class without data. Its firstAttribute is then not read by the layout
    // functions and simply equals the start of the class after it.
    uint16_t attributeCount;
};

// Also the bound of k_componentClasses. An extra row does not compile, while a missing one would
// leave an empty entry with a null name at the end, so change this number together with the rows.
constexpr int k_componentClassCount = 62;
// Must equal the sum of all attributeCount values: the last class starts at row 173 and has one
// attribute, which gives 174.
constexpr int k_componentAttributeCount = 174;
constexpr const char* k_gameProjectName = "PimoAndGrak";

// The rows of all classes one after another, in member order within each class. Order decides the
// layout, since offsets are computed from it, so moving a row moves the member. A row inserted in
// the middle shifts the start of every later class by one. Equal names may repeat between classes,
// as state does, but within one class the lookup returns the first match.
inline constexpr ComponentAttributeInfo k_componentAttributes[k_componentAttributeCount] = {
    {"backgroundColor", ComponentKind::Float, 4, 16, "yorla::Color4", ""},
    {"soundtrack", ComponentKind::AssetID, 1, 0, "", ""},
    {"zoomOverride", ComponentKind::Float, 1, 0, "", ""},
    {"parallaxEnabled", ComponentKind::Bool, 1, 0, "", ""},
    {"colorAnimationSize", ComponentKind::Int, 1, 0, "", ""},
    {"colorAnimation", ComponentKind::Float, 16, 0, "", ""},
    {"maxEmission", ComponentKind::Float, 1, 0, "", ""},
    {"sizeGrow", ComponentKind::Float, 1, 0, "", ""},
    {"angularVelocity", ComponentKind::Float, 1, 0, "", ""},
    {"rndAngularVelocity", ComponentKind::Float, 1, 0, "", ""},
    {"minEnergy", ComponentKind::Float, 1, 0, "", ""},
    {"maxEnergy", ComponentKind::Float, 1, 0, "", ""},
    {"minSize", ComponentKind::Float, 1, 0, "", ""},
    {"maxSize", ComponentKind::Float, 1, 0, "", ""},
    {"force", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
    {"rndForce", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
    {"damping", ComponentKind::Float, 1, 0, "", ""},
    {"velocity", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
    {"rndVelocity", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
    {"rotation", ComponentKind::Float, 1, 0, "", ""},
    {"emitterBox", ComponentKind::Float, 2, 0, "", ""},
    {"texture", ComponentKind::AssetID, 1, 0, "", ""},
    {"shader", ComponentKind::AssetID, 1, 0, "", ""},
    {"emit", ComponentKind::Bool, 1, 0, "", ""},
    {"oneShot", ComponentKind::Bool, 1, 0, "", ""},
    {"doesAnimateColor", ComponentKind::Bool, 1, 0, "", ""},
    {"rndRotation", ComponentKind::Bool, 1, 0, "", ""},
    {"movie", ComponentKind::AssetID, 1, 0, "", ""},
    {"format", ComponentKind::Int, 2, 0, "", ""},
    {"sound", ComponentKind::AssetID, 1, 0, "", ""},
    {"nextMenu", ComponentKind::Int, 1, 0, "", ""},
    {"nextLevel", ComponentKind::Int, 1, 0, "", ""},
    {"track", ComponentKind::AssetID, 5, 0, "", ""},
    {"speed", ComponentKind::Float, 1, 0, "yorla::Degree", ""},
    {"shader", ComponentKind::AssetID, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "", ""},
    {"yPosition", ComponentKind::Float, 2, 0, "", ""},
    {"startDelayIn", ComponentKind::Float, 1, 0, "", ""},
    {"startDelayOut", ComponentKind::Float, 1, 0, "", ""},
    {"enabled", ComponentKind::Bool, 1, 0, "", ""},
    {"font", ComponentKind::AssetID, 1, 0, "", ""},
    {"text", ComponentKind::String, 1, 0, "", ""},
    {"data", ComponentKind::Int, 1, 0, "", ""},
    {"alignment", ComponentKind::Int, 1, 0, "yorla::TextAlignment", ""},
    {"anchor", ComponentKind::Int, 1, 0, "yorla::TextAnchor", ""},
    {"color", ComponentKind::Int, 1, 0, "yorla::RGBAPixel", ""},
    {"size", ComponentKind::Int, 1, 0, "", ""},
    {"isButtonText", ComponentKind::Bool, 1, 0, "", ""},
    {"wrap", ComponentKind::Bool, 1, 0, "", ""},
    {"hide", ComponentKind::Bool, 1, 0, "", ""},
    {"sound", ComponentKind::AssetID, 1, 0, "", ""},
    {"image", ComponentKind::AssetID, 1, 0, "", ""},
    {"width", ComponentKind::Int, 1, 0, "", ""},
    {"height", ComponentKind::Int, 1, 0, "", ""},
    {"texture", ComponentKind::Int, 1, 0, "yorla::TextureHandle", ""},
    {"hide", ComponentKind::Bool, 1, 0, "", ""},
    {"text", ComponentKind::Entity, 1, 0, "", ""},
    {"speed", ComponentKind::Float, 1, 0, "", ""},
    {"alpha", ComponentKind::Float, 1, 0, "", ""},
    {"color", ComponentKind::Float, 4, 16, "yorla::Color4", ""},
    {"depth", ComponentKind::Int, 1, 0, "", ""},
    {"name", ComponentKind::String, 1, 0, "", ""},
    {"offset", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
    {"zoomFactor", ComponentKind::Float, 1, 0, "", ""},
    {"parallaxType", ComponentKind::Int, 1, 0, "pimoandgrak::ParallaxType", ""},
    {"parallaxZoom", ComponentKind::Float, 1, 0, "", ""},
    {"opacity", ComponentKind::Float, 1, 0, "", ""},
    {"tintColor", ComponentKind::Int, 1, 0, "yorla::RGBAPixel", ""},
    {"parallaxFactor", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
    {"visible", ComponentKind::Bool, 1, 0, "", ""},
    {"x", ComponentKind::Int, 1, 0, "", "Left-most tile is at 0, right-most tile is BOARD_ARRAY_X-1"},
    {"y", ComponentKind::Int, 1, 0, "", "Top-most tile is at BOARD_ARRAY_Y-1, bottom-most tile is at 0"},
    {"width", ComponentKind::Int, 1, 0, "", "Number of tiles in X direction"},
    {"height", ComponentKind::Int, 1, 0, "", "Number of tiles in Y direction"},
    {"margin", ComponentKind::Int, 2, 0, "yorla::IntVec2", "Number of empty spacing tiles on each side"},
    {"width", ComponentKind::Float, 1, 0, "", ""},
    {"height", ComponentKind::Float, 1, 0, "", ""},
    {"position", ComponentKind::Float, 3, 0, "yorla::Vector3", ""},
    {"rotation", ComponentKind::Float, 1, 0, "yorla::Degree", ""},
    {"scale", ComponentKind::Float, 1, 0, "", ""},
    {"flipH", ComponentKind::Bool, 1, 0, "", ""},
    {"flipV", ComponentKind::Bool, 1, 0, "", ""},
    {"flipD", ComponentKind::Bool, 1, 0, "", ""},
    {"position", ComponentKind::Float, 2, 0, "yorla::Vector2", "Upper left = 0/0, lower right = 1/1"},
    {"enabled", ComponentKind::Bool, 1, 0, "", ""},
    {"spriteAnimation", ComponentKind::AssetID, 1, 0, "", ""},
    {"animations", ComponentKind::String, 1, 0, "", ""},
    {"trigger", ComponentKind::Int, 1, 0, "pimoandgrak::AnimationTrigger", ""},
    {"imageIndex", ComponentKind::Int, 1, 0, "", ""},
    {"enabled", ComponentKind::Bool, 1, 0, "", ""},
    {"firstFrame", ComponentKind::Bool, 1, 0, "", ""},
    {"randomLoop", ComponentKind::Bool, 1, 0, "", ""},
    {"gameState", ComponentKind::Int, 3, 0, "", ""},
    {"mousePressed", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
    {"pause", ComponentKind::Bool, 1, 0, "", ""},
    {"mouseClickPending", ComponentKind::Bool, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "", ""},
    {"nextTriggerTime", ComponentKind::Float, 1, 0, "", ""},
    {"lastTriggerTime", ComponentKind::Float, 1, 0, "", ""},
    {"minTime", ComponentKind::Float, 1, 0, "", ""},
    {"maxTime", ComponentKind::Float, 1, 0, "", ""},
    {"image", ComponentKind::AssetID, 1, 0, "", ""},
    {"isOverHUD", ComponentKind::Bool, 1, 0, "", ""},
    {"pimo", ComponentKind::Entity, 1, 0, "", ""},
    {"grak", ComponentKind::Entity, 1, 0, "", ""},
    {"redButton", ComponentKind::Entity, 1, 0, "", ""},
    {"click", ComponentKind::Entity, 1, 0, "", ""},
    {"pimo", ComponentKind::Entity, 1, 0, "", ""},
    {"grak", ComponentKind::Entity, 1, 0, "", ""},
    {"talk", ComponentKind::Entity, 1, 0, "", ""},
    {"dust", ComponentKind::Entity, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::TalkableState", ""},
    {"direction", ComponentKind::Int, 1, 0, "", ""},
    {"enabled", ComponentKind::Bool, 1, 0, "", ""},
    {"target", ComponentKind::Int, 2, 0, "yorla::IntVec2", ""},
    {"talk", ComponentKind::Entity, 1, 0, "", ""},
    {"dust", ComponentKind::Entity, 1, 0, "", ""},
    {"partner", ComponentKind::Entity, 1, 0, "", ""},
    {"walkMark", ComponentKind::Entity, 1, 0, "", ""},
    {"selected", ComponentKind::Bool, 1, 0, "", ""},
    {"hold", ComponentKind::Bool, 1, 0, "", ""},
    {"windlost", ComponentKind::Bool, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::TeleportState", ""},
    {"pimo", ComponentKind::Entity, 1, 0, "", ""},
    {"grak", ComponentKind::Entity, 1, 0, "", ""},
    {"redButton", ComponentKind::Entity, 1, 0, "", ""},
    {"selector", ComponentKind::Entity, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::ColdOneLaserState", ""},
    {"enabled", ComponentKind::Bool, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::WalkMarkState", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::TalkState", ""},
    {"target", ComponentKind::Int, 2, 0, "yorla::IntVec2", ""},
    {"mood", ComponentKind::Entity, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::MoodState", ""},
    {"target", ComponentKind::Entity, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::ClickState", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::PimoGrakState", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::PimoGrakState", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::RedButtonState", ""},
    {"pimo", ComponentKind::Entity, 1, 0, "", ""},
    {"grak", ComponentKind::Entity, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::LazyOneState", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::BlowingOneState", ""},
    {"wind", ComponentKind::Entity, 17, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::ScaredOneState", ""},
    {"isDown", ComponentKind::Bool, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::DeadOneState", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::ColdOneState", ""},
    {"laser", ComponentKind::Entity, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::MagicOneState", ""},
    {"location", ComponentKind::Int, 1, 0, "pimoandgrak::HUDLocation", ""},
    {"touchScale", ComponentKind::Float, 1, 0, "", ""},
    {"type", ComponentKind::Int, 1, 0, "pimoandgrak::SoundtrackType", ""},
    {"sound", ComponentKind::AssetID, 2, 0, "", ""},
    {"tiledPosition", ComponentKind::Float, 2, 0, "yorla::Vector2", "Original Tiled editor position"},
    {"enabled", ComponentKind::Bool, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::ButtonState", ""},
    {"guiAction", ComponentKind::Int, 1, 0, "pimoandgrak::GUIAction", ""},
    {"data", ComponentKind::Int, 1, 0, "", ""},
    {"text", ComponentKind::Entity, 1, 0, "", ""},
    {"sound", ComponentKind::AssetID, 2, 0, "", ""},
    {"toggleImage", ComponentKind::AssetID, 1, 0, "", ""},
    {"state", ComponentKind::Int, 1, 0, "pimoandgrak::CheckBoxState", ""},
    {"guiAction", ComponentKind::Int, 1, 0, "pimoandgrak::GUIAction", ""},
    {"image", ComponentKind::AssetID, 2, 0, "", ""},
    {"sound", ComponentKind::AssetID, 1, 0, "", ""},
    {"checked", ComponentKind::Bool, 1, 0, "", ""},
    {"level", ComponentKind::Int, 1, 0, "LevelIndex", ""},
    {"image", ComponentKind::AssetID, 2, 0, "", ""},
    {"color", ComponentKind::Float, 4, 16, "yorla::Color4", ""},
    {"shader", ComponentKind::AssetID, 1, 0, "", ""},
    {"width", ComponentKind::Float, 1, 0, "", ""},
    {"textureSize", ComponentKind::Int, 2, 0, "yorla::IntVec2", ""},
    {"offset", ComponentKind::Float, 2, 0, "yorla::Vector2", ""},
};

// Each start is the start before it plus the count before it: ParticleEmitter covers rows 4 to 26,
// so Video starts at 4 + 23 = 27. Tags add nothing, which is why Canvas, Dust and LevelMarker all
// start at 56. The starts are written by hand and have to be carried forward through the rest of
// the list whenever a count changes.
inline constexpr ComponentClassInfo k_componentClasses[k_componentClassCount] = {
    {"LevelInfo", 0, 4},
    {"ParticleEmitter", 4, 23},
    {"Video", 27, 5},
    {"Soundtrack", 32, 1},
    {"Rotate", 33, 1},
    {"PostEffect", 34, 1},
    {"MenuMoveController", 35, 5},
    {"Text", 40, 10},
    {"AmbientSound", 50, 1},
    {"Sprite", 51, 5},
    {"Canvas", 56, 0},
    {"Dust", 56, 0},
    {"LevelMarker", 56, 1},
    {"Cloud", 57, 1},
    {"Decoration", 58, 0},
    {"TitleSafe", 58, 0},
    {"QuitScreen", 58, 0},
    {"PauseMenu", 58, 0},
    {"PauseTransition", 58, 1},
    {"ScreenFade", 59, 1},
    {"LoadingScreen", 60, 0},
    {"Layer", 60, 10},
    {"BoardPosition", 70, 5},
    {"Bounds", 75, 2},
    {"Transform", 77, 6},
    {"Origin", 83, 1},
    {"Collision", 84, 1},
    {"MovingCredits", 85, 0},
    {"Animation", 85, 7},
    {"GameState", 92, 4},
    {"IdleSubState", 96, 5},
    {"Cursor", 101, 2},
    {"Selector", 103, 4},
    {"Talkable", 107, 7},
    {"Controllable", 114, 8},
    {"Teleport", 122, 5},
    {"Torch", 127, 0},
    {"ColdOneLaser", 127, 1},
    {"BlowingWind", 128, 1},
    {"WalkMark", 129, 1},
    {"Talk", 130, 3},
    {"Mood", 133, 2},
    {"Click", 135, 1},
    {"Pimo", 136, 1},
    {"Grak", 137, 1},
    {"RedButton", 138, 3},
    {"LazyOne", 141, 1},
    {"BlowingOne", 142, 2},
    {"ScaredOne", 144, 2},
    {"DeadOne", 146, 1},
    {"ColdOne", 147, 2},
    {"MagicOne", 149, 1},
    {"HUD", 150, 2},
    {"MenuSoundtrack", 152, 1},
    {"MenuSounds", 153, 1},
    {"MenuElement", 154, 2},
    {"Button", 156, 6},
    {"CheckBox", 162, 5},
    {"UnlockableLand", 167, 1},
    {"UnlockableButton", 168, 1},
    {"Outline", 169, 4},
    {"CharacterIcon", 173, 1},
};

// Bytes of a single element; callers multiply by count. Int, Float and Entity take 4, String and
// AssetID take 8.
constexpr uint32_t componentKind_size(ComponentKind kind) {
    return kind == ComponentKind::Bool ? 1 : kind == ComponentKind::String || kind == ComponentKind::AssetID ? 8 : 4;
}

// 8-byte kinds sit at 4-byte boundaries.
constexpr uint32_t componentKind_alignment(ComponentKind kind) {
    // A record's size therefore need not be a multiple of 8, as with Layer at 52 bytes, and code
    // that reads its String or AssetID members cannot count on 8-byte addresses.
    return kind == ComponentKind::Bool ? 1 : 4;
}

// An explicit alignment replaces the kind's own and is not combined with it; the result is at
// least 1 in either case, as alignUp requires.
constexpr uint32_t componentAttribute_alignment(const ComponentAttributeInfo& attribute) {
    return attribute.alignment ? attribute.alignment : componentKind_alignment(attribute.kind);
}

constexpr size_t alignUp(size_t value, size_t alignment) {
    // Integer division rounds down, so adding alignment - 1 first makes it round up: 5 at
    // alignment 4 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4 * 4 = 8 again. The alignment need not be
    // a power of two, but 0 would divide by zero.
    return (value + alignment - 1) / alignment * alignment;
}

// The world's layout rule: attributes in order at the next multiple of their
// alignment; the size rounded up to the largest alignment; a tag is 1 byte.
constexpr size_t componentTable_attributeOffset(int cls, int attribute) {
    // Neither index is checked. A cls of -1 reads outside the array, which stops compilation
    // inside a static_assert but is undefined at run time.
    const ComponentClassInfo& info = k_componentClasses[cls];
    size_t offset = 0;
    // Runs up to and including the wanted attribute, because that one's alignment padding also
    // belongs to its offset.
    for (int i = 0; i <= attribute; ++i) {
        const ComponentAttributeInfo& a = k_componentAttributes[info.firstAttribute + i];
        offset = alignUp(offset, componentAttribute_alignment(a));
        // Earlier attributes add their bytes, the wanted one only its padding. For parallaxEnabled
        // in LevelInfo: the color ends at 16, soundtrack at 24 and zoomOverride at 28, so the
        // result is 28.
        if (i < attribute) {
            offset += componentKind_size(a.kind) * a.count;
        }
    }
    // With attribute -1 the loop does not run and this is 0, the same as for a real first member,
    // so callers have to test the index themselves.
    return offset;
}

// Walks the attributes as componentTable_attributeOffset does, but adds the last one too and
// tracks the strictest alignment. Both functions must keep the same rule, or sizes and offsets
// would no longer describe one layout.
constexpr size_t componentTable_recordSize(int cls) {
    const ComponentClassInfo& info = k_componentClasses[cls];
    // Without this a tag would come out as 0 bytes, while its C++ struct has size 1 and the record
    // checks compare the two.
    if (info.attributeCount == 0) {
        return 1;
    }
    size_t end = 0;
    // Starts at 1, so a class with nothing but Bool members gets no padding: BlowingWind is 1
    // byte.
    size_t largest = 1;
    for (int i = 0; i < info.attributeCount; ++i) {
        const ComponentAttributeInfo& a = k_componentAttributes[info.firstAttribute + i];
        size_t alignment = componentAttribute_alignment(a);
        end = alignUp(end, alignment) + componentKind_size(a.kind) * a.count;
        largest = alignment > largest ? alignment : largest;
    }
    // Padding at the end keeps the next record aligned when records lie side by side, as
    // componentAt expects with slot times sizeof. LevelInfo ends at 29 and becomes 32 because its
    // color needs 16; Talkable ends at 25 and becomes 28.
    return alignUp(end, largest);
}

// Compares text rather than pointers, since equal literals need not share an address, and works at
// compile time, which the static checks depend on. Neither pointer may be null.
constexpr bool componentTable_sameName(const char* a, const char* b) {
    // Testing just a for its end is enough: if b ends first, its zero differs from the character
    // in a and the loop stops as well.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // True only if both ended together. For "Talk" and "Talkable" the loop stops at the end of the
    // first, where the other still has an a, so a prefix does not match.
    return *a == *b;
}

// -1 when there is no such class.
constexpr int componentTable_findClass(const char* name) {
    // A linear search by exact, case-sensitive name; the result is the class's position in the
    // table and serves as cls in the other functions.
    for (int c = 0; c < k_componentClassCount; ++c) {
        if (componentTable_sameName(k_componentClasses[c].name, name)) {
            return c;
        }
    }
    return -1;
}

// -1 when the class has no such attribute.
constexpr int componentTable_findAttribute(int cls, const char* name) {
    // Read before any check, so a -1 from componentTable_findClass must not be passed on to this
    // function at run time.
    const ComponentClassInfo& info = k_componentClasses[cls];
    // Looks through this class's rows alone, because names repeat across classes. The result
    // counts from the class's first attribute: hide in Sprite is 4, which is row 51 + 4 = 55 of
    // the whole list, while hide in Text is 9, row 49.
    for (int i = 0; i < info.attributeCount; ++i) {
        if (componentTable_sameName(k_componentAttributes[info.firstAttribute + i].name, name)) {
            return i;
        }
    }
    return -1;
}

} // namespace pimoandgrak
