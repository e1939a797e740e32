// The debug UI's inspector windows: Input (registered mappers, their actions,
// flags, ranges and history), World (the entity tree with an editor per
// component attribute), Resources (the manifest's dependency tree) and two
// particle views. They read and write engine data in place, inside an ImGui
// frame on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/component_class.h"
#include "world/entity.h"
#include "yl_assets/asset_id.h"
#include "yl_core/span.h"
#include "yl_core/string_view.h"

namespace yorla {

class GameProject;
class InputDebugger;
class InputMapper;
class ResourceCache;
struct Emission;
struct InputDebugRecord;
struct InputDebugTable;
struct ParticlePool;

namespace entity {
class World;
}

// The World window also lists inactive entities, with activation boxes.
extern bool debugUI_showInactiveEntities;

// Advances the input debugger on every call; draws the "Input" window while *open.
void debugUI_input(bool* open);
void debugUI_inputRegister(const char* name, InputMapper* mapper, const InputDebugTable& table);
// Every registration of the mapper goes, each place taken by the last one.
void debugUI_inputUnregister(const InputMapper* mapper);
// The history rows of a mapper, newest first: start with *cursor at the
// history's size; null when none is left.
const InputDebugRecord* debugUI_inputHistoryNext(const InputDebugger& debugger, int32_t mapperId,
                                                 size_t* cursor);

// No "parent" attribute to follow.
inline constexpr size_t k_noParentOffset = ~size_t(0);

void debugUI_worldWindow(entity::World& world, const GameProject& project, bool* open);
// One level of the entity tree under `parent` (recursive). Without a
// transform type (255) or parent offset every entity is listed at the top.
void debugUI_displayHierarchy(entity::World& world, Entity parent, const GameProject& project,
                              uint8_t transformType, size_t offsetOfParent);
// Whether the slot's entity is listed under `parent` at this level.
bool debugUI_isListed(const entity::World& world, size_t slot, Entity parent, uint8_t transformType,
                      size_t offsetOfParent, bool showInactive);

enum class AttributeEditor : uint8_t {
    None,
    Pixel,   // "yorla::RGBAPixel": a linear colour picker, stored as sRGB
    Texture, // "yorla::TextureHandle": the image and a "Black" button
    Int,
    IntN,  // 2 to 4 fields
    Color, // "yorla::Color4"
    Float,
    FloatN, // 2 to 4 fields
    Bool,
    String,
    EntityName,
    AssetPath,
};

// Type strings decide first, then the kind and element count.
AttributeEditor debugUI_attributeEditor(ComponentAttributeType type, StringView typeString, uint32_t count);

// "Live resources: %d" and the tree from the manifest's root; roots are not read.
void debugUI_resources(ResourceCache& cache, Span<AssetID> roots);
void debugUI_displayAssetHierarchy(const ResourceCache& cache, AssetID id);
// The root, world assets and assets with a live resource are shown.
bool debugUI_isAssetShown(const ResourceCache& cache, AssetID id, uint64_t type);

void debugUI_particleEmission(Emission& emission);
void debugUI_particlePool(ParticlePool& pool);

} // namespace yorla
