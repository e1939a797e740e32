// What the driver reads of the game: the worlds' checksums, the game state,
// rest, entities, texts, the stored progress and the drawn picture.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "cloudkv/yl_cloudkv.h"
#include "e2e_driver.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/program/savegame.h"
#include "shell/yl_shell.h"
#include "yl_shell/remote_storage.h"

namespace e2e {

using namespace pimoandgrak;

// The world's checksum without its sprites' texture handles: the render
// system fills those in from the device, whose numbers follow the order in
// which the loader threads finished, which differs from run to run.
uint32_t checksum(yorla::entity::World& world) {
    // The handles are blanked in the live world, not in a copy, so each sprite is kept with its
    // own handle until the CRC is taken.
    std::vector<std::pair<Sprite*, yorla::TextureHandle>> kept;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (Sprite* sprite = activeComponent<Sprite>(world, slot)) {
            kept.emplace_back(sprite, sprite->texture);
            sprite->texture = yorla::TextureHandle{};
        }
    }
    // This has to stand between the two loops: before the first or after the second, the device's
    // handle numbers would enter the CRC.
    uint32_t crc = world.calculateCRC32OfComponents();
    for (auto& [sprite, texture] : kept) {
        sprite->texture = texture;
    }
    return crc;
}

// The slot is the one the flow's loading callback holds. The result can be null, so callers test
// it before use.
yorla::entity::World* Driver::flowWorld() const {
    return s_app->swapper.getWorld(s_app->loadingCallback.slot);
}

// The last active GameState of the world, as the game state system takes it.
const GameState* Driver::gameState(const yorla::entity::World& world) const {
    // The loop does not stop at a match: with active states in slots 2 and 7, the one in slot 7 is
    // returned. Null means there is none.
    const GameState* found = nullptr;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (const GameState* state = activeComponent<GameState>(world, slot)) {
            found = state;
        }
    }
    return found;
}

// Whether the world the flow loaded last is in game state 1 with Pimo and
// Grak idle on their super targets; `state` says what it is otherwise.
bool Driver::atRest(std::string* state) const {
    // A missing world and a world without an active GameState end in the same answer, so the code
    // below can use both pointers freely.
    yorla::entity::World* world = flowWorld();
    const GameState* game = world ? gameState(*world) : nullptr;
    if (!game) {
        *state = "no game state";
        return false;
    }
    *state = "game state " + std::to_string(game->gameState[0]);
    // The super targets are members of the PimoGrakSystem, not of a component, so the system is
    // sought in the scheduler that runs the flow's slot.
    int index = s_app->swapper.getActiveSchedulerIndex(s_app->loadingCallback.slot);
    const PimoGrakSystem* characters = nullptr;
    for (yorla::System* system : s_app->swapper.getScheduler(index)->systems()) {
        if (auto* found = dynamic_cast<const PimoGrakSystem*>(system)) {
            characters = found;
        }
    }
    // From here on `rest` can only be cleared, never set. In game state 3 it starts false, yet the
    // loops still run so that `state` gets the whole description.
    bool rest = game->gameState[0] == 1 && characters;
    auto idle = [](PimoGrakState s) {
        return s == PimoGrak_Idle || s == PimoGrak_IdleVariation || s == PimoGrak_Hovering;
    };
    // Appends to `state` whether or not the character rests. The goal comes from the system and
    // the position from the character's own component, so the text shows both sides of the
    // comparison.
    auto describe = [&](const char* who, PimoGrakState s, const BoardPosition& at, yorla::IntVec2 goal) {
        *state += std::string(", ") + who + " in state " + std::to_string(int(s)) + " at (" + std::to_string(at.x) +
                  ", " + std::to_string(at.y) + ") sent to (" + std::to_string(goal.x) + ", " +
                  std::to_string(goal.y) + ")";
    };
    // Without the system there are no targets to compare with, so the test of `characters` in the
    // loop condition also guards the uses in the body.
    for (uint32_t slot = 0; characters && slot < world->slotCount(); ++slot) {
        const BoardPosition* position = activeComponent<BoardPosition>(*world, slot);
        if (!position) {
            continue;
        }
        if (const Pimo* pimo = activeComponent<Pimo>(*world, slot)) {
            // Idling alone is not enough: a character idle on another field than its super target
            // still counts as not at rest.
            rest = rest && idle(pimo->state) && characters->pimoIsAtSuperTarget(position);
            describe("Pimo", pimo->state, *position, characters->pimoSuperTarget);
        }
        if (const Grak* grak = activeComponent<Grak>(*world, slot)) {
            rest = rest && idle(grak->state) && characters->grakIsAtSuperTarget(position);
            describe("Grak", grak->state, *position, characters->grakSuperTarget);
        }
    }
    // A talk in flight keeps the game in state 3.
    for (uint32_t slot = 0; slot < world->slotCount(); ++slot) {
        const Talk* talk = activeComponent<Talk>(*world, slot);
        const Transform* bubble = activeComponent<Transform>(*world, slot);
        // Talks are only described here and leave `rest` alone; game state 3, which they hold, has
        // already failed the test for state 1 above.
        if (talk && bubble && talk->state != Talk_Spent) {
            char text[128];
            snprintf(text, sizeof(text), ", a talk in state %d at (%g, %g) to (%d, %d)", int(talk->state),
                     double(bubble->position.x), double(bubble->position.y), talk->target.x, talk->target.y);
            *state += text;
        }
    }
    return rest;
}

// The flow's world is searched first, so when two loaded worlds hold the same name, the entity of
// the last load wins over a lower slot.
bool Driver::findEntity(const std::string& name, yorla::entity::World** found, yorla::Entity* entity) const {
    // The remaining entries start as null and are skipped if they stay so. The flow's world turns
    // up again under its own slot, which costs a second search but cannot change the result.
    yorla::entity::World* worlds[k_maxSlots + 1] = {flowWorld()};
    for (int slot = 0; slot < k_slotCount; ++slot) {
        worlds[slot + 1] = s_app->swapper.getWorld(slot);
    }
    for (yorla::entity::World* world : worlds) {
        if (!world) {
            continue;
        }
        // Within a world the lowest active slot of that name wins. The handle is made with the
        // slot's current generation, so it names the present occupant of the slot.
        for (uint32_t slot = 0; slot < world->slotCount(); ++slot) {
            if (isActiveSlot(*world, slot) && name == world->getEntityName(size_t(slot))) {
                *found = world;
                *entity = yorla::Entity::make(world->generations[slot], slot);
                return true;
            }
        }
    }
    return false;
}

// On failure the step has already been failed with its reason and `x` and `y` are left untouched,
// so callers just return false.
bool Driver::entityCentre(const Step& step, float* x, float* y) {
    yorla::entity::World* world = nullptr;
    yorla::Entity entity{};
    if (!findEntity(step.text, &world, &entity)) {
        fail(step, "no active entity \"" + step.text + "\" in a running world");
        return false;
    }
    yorla::AABB2 box = CameraSystem::getWindowBounds(entity, *world);
    *x = box.centre.x;
    *y = box.centre.y;
    return true;
}

// Stricter than findEntity about worlds: one that is loaded but whose view is not marked running
// is passed over.
bool Driver::levelButton(const Step& step, yorla::entity::World** found, yorla::Entity* entity) {
    for (int slot = 0; slot < k_slotCount; ++slot) {
        yorla::entity::World* world = s_app->swapper.getWorld(slot);
        if (!world || !m_views[slot].running) {
            continue;
        }
        for (uint32_t i = 0; i < world->slotCount(); ++i) {
            // The level number alone would not do, since another kind of button may carry the same
            // number in its data; the UnlockableButton narrows the match to the level map's.
            const Button* button = activeComponent<Button>(*world, i);
            if (isActiveSlot(*world, i) && button && activeComponent<UnlockableButton>(*world, i) &&
                button->data == step.number) {
                *found = world;
                *entity = yorla::Entity::make(world->generations[i], i);
                return true;
            }
        }
    }
    fail(step, "no level map button of level " + std::to_string(step.number) + " in a running world");
    return false;
}

// Open or locked as the player sees it: the picture, and whether it takes clicks.
bool Driver::expectLevel(const Step& step) {
    yorla::entity::World* world = nullptr;
    yorla::Entity entity{};
    if (!levelButton(step, &world, &entity)) {
        return false;
    }
    const uint32_t slot = entity.index();
    // levelButton matched on a Button and an UnlockableButton, so both are used without a null
    // test. A Sprite was no part of that match, which is why `pictured` tests for it.
    const Button* button = hasComponent<Button>(*world, slot);
    const UnlockableButton* unlockable = hasComponent<UnlockableButton>(*world, slot);
    const Sprite* sprite = hasComponent<Sprite>(*world, slot);
    // A non-zero first value expects the level open. Picture 1 of the UnlockableButton is the open
    // one and picture 0 the locked one.
    const bool open = step.values[0] != 0;
    const bool pictured = sprite && sprite->image.get() == unlockable->image[open ? 1 : 0].get();
    // Button state 4 is the one that takes no clicks; every other state counts as clickable.
    const bool clickable = button->state != 4;
    // Picture and clicks must both agree with the step. Expecting locked, a button with the locked
    // picture but in state 0 fails: it is pictured right, yet `clickable` is true and `open`
    // false.
    if (!pictured || clickable != open) {
        fail(step, "level " + std::to_string(step.number) + " is not " + (open ? "open" : "locked") + ": its " +
                       (pictured ? "picture is" : "picture is not") + " the " + (open ? "open" : "locked") +
                       " one and it " + (clickable ? "takes" : "takes no") + " clicks");
        return false;
    }
    return true;
}

// The returned slot need not hold a Text: an entity with neither a text nor a usable label keeps
// its own slot, and the callers deal with the missing component.
bool Driver::textSlot(const Step& step, yorla::entity::World** world, uint32_t* slot) {
    yorla::Entity entity{};
    if (!findEntity(step.text, world, &entity)) {
        fail(step, "no active entity \"" + step.text + "\" in a running world");
        return false;
    }
    *slot = entity.index();
    // The entity's own Text comes before the button's label. The label's index is checked against
    // the slot count before it replaces the slot, so an index out of range is not passed on to the
    // component lookup.
    const Button* button = hasComponent<Button>(**world, *slot);
    if (!hasComponent<Text>(**world, *slot) && button && button->text.index() < (*world)->slotCount()) {
        *slot = button->text.index();
    }
    return true;
}

bool Driver::expectText(const Step& step) {
    yorla::entity::World* world = nullptr;
    uint32_t slot = 0;
    if (!textSlot(step, &world, &slot)) {
        return false;
    }
    const Text* text = hasComponent<Text>(*world, slot);
    // The component holds a reference that the world resolves to characters. A missing Text and a
    // string that does not resolve both give null and are reported as "(no text)"; an empty string
    // is a value and is compared.
    const char* value = text ? world->findString(text->text.get()) : nullptr;
    if (!value || step.expected != value) {
        fail(step, "\"" + step.text + "\" reads \"" + (value ? value : "(no text)") + "\", not \"" + step.expected +
                       "\"");
        return false;
    }
    return true;
}

// Reads the store's file afresh, as a second instance would.
bool Driver::expectSaved(const Step& step) {
    std::vector<uint8_t> bytes;
    std::string where;
    yorla::RemoteStorageImpl* storage = yorla::remoteStorage_impl;
    std::string folder;
    std::string why;
    // When the wrapper's broker is the local back end, the record is an ordinary file and can be
    // read without going through the storage. Otherwise it has to come from the cloud store.
    if (storage && storage->wrapper.broker() == &storage->local) {
        // The local back end: the record is the file under its folder.
        if (!storage->local.findDirectory(&folder, &why)) {
            fail(step, "no folder for the local store: " + why);
            return false;
        }
        where = folder + "/" + s_app->cloudSave.fileName;
        // A file that cannot be opened leaves `bytes` empty, so it ends in the size check below,
        // reported with 0 bytes.
        std::ifstream in(where, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        YlCloudKvStore* store = ylCloudKv_defaultStore();
        if (!store) {
            fail(step, "no cloud store");
            return false;
        }
        // A separate reader is opened on the default store's path and closed again here, so the
        // default store itself stays open and is not the one asked.
        YlCloudKvStore* reader = ylCloudKv_open(ylCloudKv_filePath(store).c_str());
        YlCloudKvObject object;
        ylCloudKv_objectForKey(reader, s_app->cloudSave.fileName, &object);
        ylCloudKv_close(reader);
        // An object of another type than data is turned into an empty record, so it fails by size
        // like a missing one.
        bytes = object.type == YlCloudKvType::data ? object.bytes : std::vector<uint8_t>();
        where = "the cloud store";
    }
    SavegamePOD saved{};
    // Only a record of exactly the struct's size is accepted, which keeps the copy below within
    // `bytes` and leaves no field of `saved` unfilled.
    if (bytes.size() != sizeof(SavegamePOD)) {
        fail(step, std::string("no ") + std::to_string(sizeof(SavegamePOD)) + "-byte record \"" +
                       s_app->cloudSave.fileName + "\" in " + where + " (" + std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    memcpy(&saved, bytes.data(), sizeof(saved));
    // The step's values come in the order version, level, highest, and one difference is enough to
    // fail.
    if (saved.version != step.values[0] || saved.level != step.values[1] || saved.highest != step.values[2]) {
        char text[160];
        snprintf(text, sizeof(text), "saved version %u, level %d, highest %d; expected %" PRId64 ", %" PRId64 ", %" PRId64,
                 saved.version, saved.level, saved.highest, step.values[0], step.values[1], step.values[2]);
        fail(step, text);
        return false;
    }
    return true;
}

// The overlay's window was drawn in ImGui's last frame.
bool Driver::expectOverlay(const Step& step) {
    // FindWindowByName works on the current context, so it may be called only once there is one.
    ImGuiWindow* window = ImGui::GetCurrentContext() ? ImGui::FindWindowByName("Info overlay") : nullptr;
    // ImGui returns null draw data while no frame has been rendered, so that is tested before the
    // list count is read.
    if (!window || !window->WasActive || ImGui::GetDrawData() == nullptr || ImGui::GetDrawData()->CmdListsCount == 0) {
        fail(step, "no info overlay drawn");
        return false;
    }
    return true;
}

// Called before the frame, because the steps are checked after it and need the picture it drew
// into. Without a drawable the member is cleared, so an earlier frame's picture is not judged by
// mistake.
void Driver::noteDrawable() {
    auto* drawable = static_cast<mtl::Drawable*>(ylShell_currentDrawable());
    m_picture = drawable ? drawable->texture() : nullptr;
}

// Reads the pixel on the device's thread, after the frame's work queued there.
bool Driver::expectPixel(const Step& step) {
    // The step's own coordinates hold unless it names an entity, whose centre then replaces them.
    float x = step.x;
    float y = step.y;
    if (!step.text.empty() && !entityCentre(step, &x, &y)) {
        return false;
    }
    // The range is checked before the coordinates are cast to unsigned, where a negative one would
    // be undefined. In a picture 640 wide, x = 639.5 passes and reads column 639, while 640 is
    // refused. The format matters because the bytes are taken as BGRA below.
    if (!m_picture || m_picture->pixelFormat() != mtl::PixelFormat::BGRA8Unorm || x < 0.0f || y < 0.0f ||
        x >= float(m_picture->width()) || y >= float(m_picture->height())) {
        fail(step, "no drawn pixel at (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") (a GPU device's picture is needed)");
        return false;
    }
    uint8_t bgra[4] = {};
    m_picture->getBytes(bgra, 4, mtl::Region::make2D(uint64_t(x), uint64_t(y), 1, 1), 0);
    // The bytes lie in memory as blue, green, red, alpha; they are turned round to the step's red,
    // green, blue, and alpha is not compared.
    const int got[3] = {bgra[2], bgra[1], bgra[0]};
    for (int i = 0; i < 3; ++i) {
        // Each channel may be off by 8 either way: for an expected 200, 192 to 208 pass and 209
        // fails.
        if (std::abs(got[i] - int(step.values[i])) > 8) {
            char text[160];
            snprintf(text, sizeof(text), "pixel (%d, %d) is %d %d %d, not %d %d %d", int(x), int(y), got[0], got[1],
                     got[2], int(step.values[0]), int(step.values[1]), int(step.values[2]));
            fail(step, text);
            return false;
        }
    }
    return true;
}

} // namespace e2e
