/*
 * Shows the entities of a world as a tree in an ImGui window, with each entity's components and
 * editors for their attributes. The window function finds where the "Transform" component keeps
 * its parent, then the hierarchy function walks the slots and calls itself for the children of
 * each open node. Attribute editors work directly on the component bytes in the world's store, so
 * an edit takes effect at once. Rows are laid out in two columns, so each row has to advance the
 * column twice. The flag for inactive entities is shared by the window's checkbox and the filter.
 */
#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "debugui/debug_text.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_render.h"
#include "debugui/inspectors.h"
#include "world/game_project.h"
#include "world/world.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/builtin_textures.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

bool debugUI_showInactiveEntities = false;

namespace {

const ImVec4 k_inactiveColour(0.7f, 0.7f, 0.7f, 0.7f);

// The storage is a plain byte pointer, so the value is copied out rather than read through a cast
// pointer. T must be trivially copyable.
template <class T> T readValue(const uint8_t* storage) {
    T value;
    memcpy(&value, storage, sizeof(value));
    return value;
}

void debugBreak() {
    // An unhandled SIGTRAP ends the process, so it is raised only when a debugger is there to
    // catch it.
    if (ylDbg_isDebuggerAttached()) {
        raise(SIGTRAP);
    } else {
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Debug break ignored: no debugger attached");
    }
}

void blackButton(uint8_t* storage) {
    ResourceCache* cache = debugUI_engineParts.appResourceCache;
    // Without a cache the button isn't drawn at all, since the test stops before the ImGui call.
    if (!cache || !ImGui::Button("Black")) {
        return;
    }
    // The lock covers both the lookup and the read of the handle, because the texture belongs to
    // the cache. After the unlock only the copied number is used; if the texture isn't found, 0 is
    // stored.
    ylMutex_lock(&cache->mutex);
    auto* texture = static_cast<Texture*>(
        cache->getResourceDataTypeChecked(textureResource_blackTexture2DHandle, Texture::k_assetType));
    uint32_t handle = texture ? texture->handle.value : 0;
    ylMutex_unlock(&cache->mutex);
    memcpy(storage, &handle, sizeof(handle));
}

// Draws one attribute's editor over its bytes in the store. The "##" labels are all alike, so the
// caller must have pushed identifiers for the slot, the component type and the attribute. String,
// entity and asset values are shown only, not edited.
void showEditor(entity::World& world, const ComponentAttribute& attribute, uint8_t* storage) {
    // A width of -FLT_MIN stretches the field to the right edge of the column.
    ImGui::PushItemWidth(-FLT_MIN);
    switch (debugUI_attributeEditor(attribute.type, attribute.typeString, attribute.size)) {
        case AttributeEditor::None:
            break;
        case AttributeEditor::Pixel: {
            RGBAPixel pixel = readValue<RGBAPixel>(storage);
            Color4 linear = pixel.toColor();
            // The pixel is converted back only after an edit, so merely showing it never rewrites
            // the stored bytes.
            if (ImGui::ColorEdit4("##", &linear.r)) {
                pixel = RGBAPixel::from(linear);
                memcpy(storage, &pixel, sizeof(pixel));
            }
            break;
        }
        case AttributeEditor::Texture: {
            TextureHandle handle{readValue<uint32_t>(storage)};
            ImGui::Image(imgui_textureIDFromHandle(handle), ImVec2(64, 64));
            ImGui::SameLine();
            blackButton(storage);
            break;
        }
        case AttributeEditor::Int:
            ImGui::InputInt("##", reinterpret_cast<int*>(storage), 1, 100);
            break;
        case AttributeEditor::IntN:
            // For numeric attributes the size is the number of values, not of bytes;
            // debugUI_attributeEditor lets only 2 to 4 through to this case.
            ImGui::InputScalarN("##", ImGuiDataType_S32, storage, int(attribute.size), nullptr, nullptr,
                                "%d");
            break;
        case AttributeEditor::Color:
            // Chosen by type name without a look at the count, so the storage must hold four
            // floats.
            ImGui::ColorEdit4("##", reinterpret_cast<float*>(storage));
            break;
        case AttributeEditor::Float:
        case AttributeEditor::FloatN:
            ImGui::DragScalarN("##", ImGuiDataType_Float, storage, int(attribute.size), 1.0f, nullptr,
                               nullptr, "%.3f");
            break;
        case AttributeEditor::Bool:
            ImGui::Checkbox("##", reinterpret_cast<bool*>(storage));
            break;
        case AttributeEditor::String: {
            StringGUID key = readValue<StringGUID>(storage);
            // Key 0 means no string and isn't looked up; a key the world doesn't know leaves the
            // cell empty too.
            const char* text = key.value ? world.findString(key) : nullptr;
            if (text) {
                ImGui::TextUnformatted(text);
            }
            break;
        }
        case AttributeEditor::EntityName: {
            Entity e = readValue<Entity>(storage);
            // The stored entity may have gone since it was set, so its name is asked for only
            // after the validity check.
            if (world.isEntityValid(e)) {
                ImGui::TextUnformatted(world.getEntityName(e));
            }
            break;
        }
        case AttributeEditor::AssetPath: {
            uint64_t id = readValue<uint64_t>(storage);
            // Three outcomes: id 0 shows "<null>", an id with a known path shows the path, and any
            // other id is shown in hexadecimal.
            const char* path = id ? ylErr_lookupAssetPath(id) : nullptr;
            if (id == 0) {
                ImGui::TextUnformatted("<null>");
            } else if (path && *path) {
                ImGui::TextUnformatted(path);
                if (ImGui::IsItemHovered()) {
                    ImGui::SetTooltip("%s %llx", imgui_fileNameOf(path), static_cast<unsigned long long>(id));
                }
            } else {
                ImGui::Text("%llx", static_cast<unsigned long long>(id));
            }
            break;
        }
    }
    ImGui::PopItemWidth();
}

void showComponent(entity::World& world, size_t slot, const ComponentClass& cls, uint8_t type) {
    // Each type has its own array in the store, indexed by slot. With an offset of 1024, a size of
    // 48 and slot 3, the record starts at byte 1024 + 3 * 48 = 1168.
    uint8_t* record = world.store + world.componentOffsets[type] + slot * world.componentSizes[type];
    // The box edits this copy only: the world's enabled mask stays as it is.
    bool enabled = world.enabledMasks[slot].has(type);
    ImGui::PushID(type);
    ImGui::PushStyleColor(ImGuiCol_Text,
                          enabled ? ImGui::GetStyleColorVec4(ImGuiCol_Text) : k_inactiveColour);
    // A component without attributes has nothing to unfold, so it gets no arrow.
    ImGuiTreeNodeFlags flags = cls.attributes.count() == 0 ? ImGuiTreeNodeFlags_Leaf : 0;
    // The name is a view with a length, so the length is passed along instead of relying on a
    // final NUL.
    bool open = ImGui::TreeNodeEx("##component", flags, "%.*s", int(cls.name.size), cls.name.data);
    ImGui::PopStyleColor();
    ImGui::NextColumn();
    ImGui::Checkbox("##enabled", &enabled);
    ImGui::NextColumn();
    if (open) {
        for (uint32_t i = 0; i < cls.attributes.count(); ++i) {
            const ComponentAttribute& attribute = cls.attributes[i];
            ImGui::PushID(int(i));
            ImGui::Bullet();
            char name[128];
            // Selectable needs a NUL-terminated string, so the name is copied; anything beyond 127
            // characters is cut.
            snprintf(name, sizeof(name), "%.*s", int(attribute.name.size), attribute.name.data);
            ImGui::Selectable(name, false);
            ImGui::NextColumn();
            showEditor(world, attribute, record + cls.getAttributeOffset(i));
            ImGui::NextColumn();
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
    ImGui::PopID();
}

} // namespace

// Decides whether a slot appears directly under the given parent. With a known parent field, the
// slot needs a live transform whose parent equals the argument. Without one, the list is flat:
// everything belongs to the root, recognised by generation 0.
bool debugUI_isListed(const entity::World& world, size_t slot, Entity parent, uint8_t transformType,
                      size_t offsetOfParent, bool showInactive) {
    uint8_t state = world.states[slot];
    // A free slot, or one of generation 0, holds no entity to show.
    if (state == uint8_t(EntityState::Free) || world.generations[slot] == 0) {
        return false;
    }
    if (transformType != 255 && offsetOfParent != k_noParentOffset) {
        if (!world.aliveMasks[slot].has(transformType)) {
            return false;
        }
        const uint8_t* record =
            world.store + world.componentOffsets[transformType] + slot * world.componentSizes[transformType];
        if (readValue<Entity>(record + offsetOfParent) != parent) {
            return false;
        }
    } else if (parent.generation() != 0) {
        return false;
    }
    return state == uint8_t(EntityState::Active) || showInactive;
}

// Picks the editor from the base type, then the type name, then the number of values. The name
// comes before the count, so a yorla::RGBAPixel gets the pixel editor whatever its count.
// Otherwise an Int with count 1 gives Int, 3 gives IntN, and 0 or 5 gives None.
AttributeEditor debugUI_attributeEditor(ComponentAttributeType type, StringView typeString, uint32_t count) {
    switch (type) {
        case ComponentAttributeType::Int:
            if (typeString.equals("yorla::RGBAPixel")) {
                return AttributeEditor::Pixel;
            }
            if (typeString.equals("yorla::TextureHandle")) {
                return AttributeEditor::Texture;
            }
            return count == 1                 ? AttributeEditor::Int
                   : count >= 2 && count <= 4 ? AttributeEditor::IntN
                                              : AttributeEditor::None;
        case ComponentAttributeType::Float:
            if (typeString.equals("yorla::Color4")) {
                return AttributeEditor::Color;
            }
            return count == 1                 ? AttributeEditor::Float
                   : count >= 2 && count <= 4 ? AttributeEditor::FloatN
                                              : AttributeEditor::None;
        case ComponentAttributeType::Bool:
            return AttributeEditor::Bool;
        case ComponentAttributeType::String:
            return AttributeEditor::String;
        case ComponentAttributeType::Entity:
            return AttributeEditor::EntityName;
        case ComponentAttributeType::AssetID:
            return AttributeEditor::AssetPath;
    }
    return AttributeEditor::None;
}

// Scans all slots once for the root and once more for each open node, so the cost grows with the
// number of open nodes. Closed nodes are not descended into.
void debugUI_displayHierarchy(entity::World& world, Entity parent, const GameProject& project,
                              uint8_t transformType, size_t offsetOfParent) {
    for (size_t slot = 0; slot < world.slotCount(); ++slot) {
        if (!debugUI_isListed(world, slot, parent, transformType, offsetOfParent,
                              debugUI_showInactiveEntities)) {
            continue;
        }
        // Rebuilt from the slot and its current generation, this is the value that children are
        // matched against in the recursive call.
        Entity entity = Entity::make(world.generations[slot], uint32_t(slot));
        bool active = world.states[slot] == uint8_t(EntityState::Active);
        // All nodes share the label "##entity"; the slot number keeps them apart, even when
        // entities have the same name.
        ImGui::PushID(int(slot));
        ImGui::PushStyleColor(ImGuiCol_Text,
                              active ? ImGui::GetStyleColorVec4(ImGuiCol_Text) : k_inactiveColour);
        bool open = ImGui::TreeNode("##entity", "%s", world.getEntityName(slot));
        ImGui::PopStyleColor();
        // The context menu attaches to the item submitted last, so it must come before anything
        // else is drawn after the tree node.
        if (ImGui::BeginPopupContextItem()) {
            if (ImGui::MenuItem("Debug break")) {
                debugBreak();
            }
            ImGui::EndPopup();
        }
        ImGui::NextColumn();
        ImGui::Text("%i", int(slot));
        if (debugUI_showInactiveEntities) {
            ImGui::SameLine();
            // The checkbox flips a local copy; the world itself is changed only through its
            // activate and deactivate calls.
            if (ImGui::Checkbox("##active", &active)) {
                if (active) {
                    world.activateEntities(&entity, 1);
                } else {
                    world.deactivateEntities(&entity, 1);
                }
            }
        }
        ImGui::NextColumn();
        if (open) {
            debugUI_displayHierarchy(world, entity, project, transformType, offsetOfParent);
            for (uint32_t type = 0; type < entity::World::k_maxComponentTypes && type < world.typeCount;
                 ++type) {
                // The world may have more component types than the project has classes; those
                // extra types have no description and are skipped.
                const ComponentClass* cls =
                    type < project.classCount() ? project.getComponentClass(uint8_t(type)) : nullptr;
                if (cls && world.aliveMasks[slot].has(uint8_t(type))) {
                    showComponent(world, slot, *cls, uint8_t(type));
                }
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

void debugUI_worldWindow(entity::World& world, const GameProject& project, bool* open) {
    // A null pointer counts as closed. The window's close button clears *open, so the next call
    // returns here.
    if (!open || !*open) {
        return;
    }
    if (ImGui::Begin("World", open)) {
        ImGui::Checkbox("Show inactive entities", &debugUI_showInactiveEntities);
        ImGui::Separator();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
        ImGui::Columns(2);
        const ComponentClass* transform = project.getComponentClass(StringView("Transform"));
        // 255 stands for "no Transform class", the same value debugUI_isListed tests for.
        uint8_t transformType = transform ? transform->typeIndex : 255;
        size_t offset = k_noParentOffset;
        if (transform) {
            // A negative result means there is no such attribute; the offset then keeps its marker
            // and the list becomes flat.
            int64_t parent = transform->lookupAttribute("parent");
            if (parent >= 0) {
                offset = transform->getAttributeOffset(size_t(parent));
            }
        }
        // Entity{0} stands for the root, so the walk starts with the entities that have no parent.
        debugUI_displayHierarchy(world, Entity{0}, project, transformType, offset);
        ImGui::Columns(1);
        ImGui::PopStyleVar();
    }
    // ImGui wants End after every Begin, even when Begin returns false for a collapsed window, so
    // it stands outside the block.
    ImGui::End();
}

} // namespace yorla
