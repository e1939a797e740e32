// tumbleroot_e2e: the game over the headless shell, played by a script.
//
//   tumbleroot_e2e --script FILE [--checksums FILE] [--record FILE]
//                  [--replay FILE] [--wait-limit N] [--size WxH] [game options]
//
// Every frame it moves the runtime's tick clock on by one 60 Hz frame and
// pins the game's calendar clock, so a run does not depend on the machine's
// speed; runs the game's frame; then works the script and writes the records
// (see e2e_records.h). Input goes in as the shell's finger and key events
// through the shell's event forwarder, so the input back end, the dispatcher,
// the gestures and the mapper all take part. A world load finishes between
// two frames. A wait that lasts longer than the wait limit (3600 frames
// unless told), a load longer than two minutes, an expectation that fails or a
// bad script ends the run with a message and exit status 1; bad options give
// status 2. The exit status is 0 when the script ran to its end.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "e2e_records.h"
#include "e2e_script.h"
#include "cloudkv/yl_cloudkv.h"
#include "input/shell_input.h"
#include "metal/mtl_device.h"
#include "pimoandgrak/camera_system.h"
#include "pimoandgrak/calendar_clock.h"
#include "pimoandgrak/component_access.h"
#include "pimoandgrak/game_app.h"
#include "pimoandgrak/game_entry.h"
#include "pimoandgrak/pimograk_system.h"
#include "shell/yl_shell.h"
#include "shell/yl_shell_touch.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_time.h"
#include "yl_shell/program_entry.h"

yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot", nullptr, pimoandgrak::pimoAndGrak_entry,
                                           pimoandgrak::pimoAndGrak_init, pimoandgrak::pimoAndGrak_shut,
                                           pimoandgrak::pimoAndGrak_frame};

namespace {

using namespace pimoandgrak;

constexpr int64_t k_frameNanos = 16666667;
// Any fixed calendar second: the seeds and the saved times follow it.
constexpr int64_t k_calendarSeconds = 1700000000;
constexpr int k_maxSlots = yorla::WorldSwapper::k_maxSlots;
// A world load that takes longer ends the run.
constexpr std::chrono::seconds k_loadLimit{120};

struct Options {
    std::string script;
    std::string checksums;
    std::string record;
    std::string replay;
    int64_t waitLimit = 3600;
    int32_t width = 640;
    int32_t height = 360;
    std::vector<char*> gameArguments;
};

// The running world of a slot as the driver counts it.
struct WorldView {
    bool running = false;
    const yorla::entity::World* world = nullptr;
    int scheduler = -1;
    int64_t time = 0;
    int64_t frame = 0;        // since its awake
    uint64_t awakeNumber = 0; // the order of the awakes
    int32_t scriptIndex = -1;
};

std::atomic<int64_t> s_ticks{0};

int64_t fakeTicks() {
    return s_ticks.load(std::memory_order_relaxed);
}

// Every log line of the run, from any thread.
std::mutex s_logMutex;
std::vector<std::string> s_logLines;

int captureLog(void*, const YlLogEntry* entry) {
    {
        std::lock_guard<std::mutex> lock(s_logMutex);
        s_logLines.emplace_back(entry->message->text, entry->message->length);
    }
    return log_defaultCallback(nullptr, entry);
}

// The world's checksum without its sprites' texture handles: the render
// system fills those in from the device, whose numbers follow the order in
// which the loader threads finished, which differs from run to run.
uint32_t checksum(yorla::entity::World& world) {
    std::vector<std::pair<Sprite*, yorla::TextureHandle>> kept;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (Sprite* sprite = activeComponent<Sprite>(world, slot)) {
            kept.emplace_back(sprite, sprite->texture);
            sprite->texture = yorla::TextureHandle{};
        }
    }
    uint32_t crc = world.calculateCRC32OfComponents();
    for (auto& [sprite, texture] : kept) {
        sprite->texture = texture;
    }
    return crc;
}

class Driver {
public:
    Driver(const Options& options, std::vector<e2e::Step> steps, std::vector<e2e::EventRecord> replay)
        : m_options(options), m_steps(std::move(steps)), m_replay(std::move(replay)) {
        ylShellTouch_reset(&m_touches);
    }

    bool openFiles();
    // Before each game frame.
    void finishLoad();
    // Before each game frame: the picture the frame draws into.
    void noteDrawable();
    // Before the shell's clean-up takes the device down.
    void dropPicture() { m_picture = nullptr; }
    // After each game frame.
    void afterFrame();
    // The exit status once the shell has ended.
    int finish();

private:
    // Works the script until a step waits for a later frame.
    void runScript();
    // True when the step is done; false when it waits for a later frame.
    bool runStep(const e2e::Step& step);
    bool tapAt(float x, float y);
    bool pressKey(uint32_t code);
    bool waitFor(bool condition, const e2e::Step& step, const char* what);
    bool findLog(const std::string& text);
    void fail(const e2e::Step& step, const std::string& why);

    void observeWorlds();
    const WorldView* focusWorld() const;
    // The key of an event sent now: the focus world and its frame.
    e2e::EventRecord keyed(e2e::EventRecord::Kind kind) const;
    void send(const e2e::EventRecord& record);
    void replayDue();

    // The world the flow loaded last (its slot's running world), or null.
    yorla::entity::World* flowWorld() const;
    const GameState* gameState(const yorla::entity::World& world) const;
    bool atRest(std::string* state) const;
    // The first active entity of that name in the world the flow loaded
    // last, else in any running world.
    bool findEntity(const std::string& name, yorla::entity::World** world, yorla::Entity* entity) const;
    // The centre of the step's entity in window pixels; a missing one fails the step.
    bool entityCentre(const e2e::Step& step, float* x, float* y);
    bool expectText(const e2e::Step& step);
    bool expectSaved(const e2e::Step& step);
    bool expectPixel(const e2e::Step& step);

    const Options& m_options;
    std::vector<e2e::Step> m_steps;
    std::vector<e2e::EventRecord> m_replay;
    size_t m_replayNext = 0;
    size_t m_step = 0;
    int64_t m_stepFrames = 0; // frames the current step has waited
    float m_tapX = 0.0f;
    float m_tapY = 0.0f;
    std::vector<bool> m_logTaken; // per log line
    bool m_failed = false;
    bool m_quitRequested = false;
    int64_t m_frames = 0;
    uint64_t m_awakes = 0;
    WorldView m_views[k_maxSlots];
    YlShellTouchTracker m_touches;
    mtl::Ref<mtl::Texture> m_picture; // the last frame's, on a GPU device
    FILE* m_checksums = nullptr;
    FILE* m_record = nullptr;
};

bool Driver::openFiles() {
    auto open = [](const std::string& path, FILE** file) {
        if (path.empty()) {
            return true;
        }
        *file = fopen(path.c_str(), "w");
        if (!*file) {
            fprintf(stderr, "e2e: cannot write %s: %s\n", path.c_str(), strerror(errno));
            return false;
        }
        return true;
    };
    return open(m_options.checksums, &m_checksums) && open(m_options.record, &m_record);
}

void Driver::fail(const e2e::Step& step, const std::string& why) {
    fprintf(stderr, "e2e: script line %d: %s\n", step.line, why.c_str());
    m_failed = true;
    ylShell_requestQuit();
}

void Driver::observeWorlds() {
    PimoandgrakApp& app = *s_app;
    for (int slot = 0; slot < k_slotCount; ++slot) {
        WorldView& view = m_views[slot];
        yorla::entity::World* world = app.swapper.getWorld(slot);
        int index = app.swapper.getActiveSchedulerIndex(slot);
        yorla::SystemScheduler* scheduler = index >= 0 ? app.swapper.getScheduler(index) : nullptr;
        if (!world || !scheduler || !scheduler->awake) {
            view.running = false;
            continue;
        }
        // A restart wakes the same world again: its clock starts over.
        bool fresh = !view.running || view.world != world || view.scheduler != index || world->currentTime < view.time;
        if (fresh) {
            view.frame = 0;
            view.awakeNumber = ++m_awakes;
        } else {
            ++view.frame;
        }
        view.running = true;
        view.world = world;
        view.scheduler = index;
        view.time = world->currentTime;
        view.scriptIndex = app.swapper.scriptIndices[slot];
        if (m_checksums) {
            fprintf(m_checksums, "%s\n", e2e::formatChecksum(view.scriptIndex, view.frame, checksum(*world)).c_str());
        }
    }
}

// The most recently woken running world keys the events.
const WorldView* Driver::focusWorld() const {
    const WorldView* focus = nullptr;
    for (const WorldView& view : m_views) {
        if (view.running && (!focus || view.awakeNumber > focus->awakeNumber)) {
            focus = &view;
        }
    }
    return focus;
}

void Driver::send(const e2e::EventRecord& record) {
    if (m_record) {
        fprintf(m_record, "%s\n", e2e::formatEvent(record).c_str());
    }
    YlShellEvent event{};
    event.mouseButton = YlShellMouseButton::none;
    switch (record.kind) {
        case e2e::EventRecord::fingerDown:
        case e2e::EventRecord::fingerUp: {
            // One finger of the touch screen, as the shell's headless script reports it.
            YlShellFingerAction action = record.kind == e2e::EventRecord::fingerDown ? YlShellFingerAction::down
                                                                                     : YlShellFingerAction::up;
            if (!ylShellTouch_apply(&m_touches, action, 0, 0, record.x, record.y, &event)) {
                return;
            }
            break;
        }
        case e2e::EventRecord::keyDown:
        case e2e::EventRecord::keyUp:
            event.type = record.kind == e2e::EventRecord::keyDown ? YlShellEventType::keyDown : YlShellEventType::keyUp;
            event.keyCode = record.key;
            break;
    }
    event.framebufferWidth = ylShell_width();
    event.framebufferHeight = ylShell_height();
    if (yorla::entry_sokolEventCallback) {
        yorla::entry_sokolEventCallback(&event);
    }
}

// Before any world runs, the driver's own frame count keys the event.
e2e::EventRecord Driver::keyed(e2e::EventRecord::Kind kind) const {
    const WorldView* focus = focusWorld();
    e2e::EventRecord record;
    record.world = focus ? focus->scriptIndex : -1;
    record.frame = focus ? focus->frame : m_frames;
    record.kind = kind;
    return record;
}

void Driver::replayDue() {
    const e2e::EventRecord now = keyed(e2e::EventRecord::fingerDown);
    while (m_replayNext < m_replay.size() && m_replay[m_replayNext].world == now.world &&
           m_replay[m_replayNext].frame == now.frame) {
        send(m_replay[m_replayNext++]);
    }
}

yorla::entity::World* Driver::flowWorld() const {
    return s_app->swapper.getWorld(s_app->loadingCallback.slot);
}

// The last active GameState of the world, as the game state system takes it.
const GameState* Driver::gameState(const yorla::entity::World& world) const {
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
    yorla::entity::World* world = flowWorld();
    const GameState* game = world ? gameState(*world) : nullptr;
    if (!game) {
        *state = "no game state";
        return false;
    }
    *state = "game state " + std::to_string(game->gameState[0]);
    int index = s_app->swapper.getActiveSchedulerIndex(s_app->loadingCallback.slot);
    const PimoGrakSystem* characters = nullptr;
    for (yorla::System* system : s_app->swapper.getScheduler(index)->systems) {
        if (auto* found = dynamic_cast<const PimoGrakSystem*>(system)) {
            characters = found;
        }
    }
    bool rest = game->gameState[0] == 1 && characters;
    auto idle = [](PimoGrakState s) {
        return s == PimoGrak_Idle || s == PimoGrak_IdleVariation || s == PimoGrak_Hovering;
    };
    auto describe = [&](const char* who, PimoGrakState s, const BoardPosition& at, yorla::IntVec2 goal) {
        *state += std::string(", ") + who + " in state " + std::to_string(int(s)) + " at (" + std::to_string(at.x) +
                  ", " + std::to_string(at.y) + ") sent to (" + std::to_string(goal.x) + ", " +
                  std::to_string(goal.y) + ")";
    };
    for (uint32_t slot = 0; characters && slot < world->slotCount(); ++slot) {
        const BoardPosition* position = activeComponent<BoardPosition>(*world, slot);
        if (!position) {
            continue;
        }
        if (const Pimo* pimo = activeComponent<Pimo>(*world, slot)) {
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
        if (talk && bubble && talk->state != Talk_Spent) {
            char text[128];
            snprintf(text, sizeof(text), ", a talk in state %d at (%g, %g) to (%d, %d)", int(talk->state),
                     double(bubble->position.x), double(bubble->position.y), talk->target.x, talk->target.y);
            *state += text;
        }
    }
    return rest;
}

bool Driver::findEntity(const std::string& name, yorla::entity::World** found, yorla::Entity* entity) const {
    yorla::entity::World* worlds[k_maxSlots + 1] = {flowWorld()};
    for (int slot = 0; slot < k_slotCount; ++slot) {
        worlds[slot + 1] = s_app->swapper.getWorld(slot);
    }
    for (yorla::entity::World* world : worlds) {
        if (!world) {
            continue;
        }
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

bool Driver::entityCentre(const e2e::Step& step, float* x, float* y) {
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

bool Driver::expectText(const e2e::Step& step) {
    yorla::entity::World* world = nullptr;
    yorla::Entity entity{};
    if (!findEntity(step.text, &world, &entity)) {
        fail(step, "no active entity \"" + step.text + "\" in a running world");
        return false;
    }
    uint32_t slot = entity.index();
    const Button* button = hasComponent<Button>(*world, slot);
    if (!hasComponent<Text>(*world, slot) && button && button->text.index() < world->slotCount()) {
        slot = button->text.index();
    }
    const Text* text = hasComponent<Text>(*world, slot);
    const char* value = text ? world->findString(text->text.get()) : nullptr;
    if (!value || step.expected != value) {
        fail(step, "\"" + step.text + "\" reads \"" + (value ? value : "(no text)") + "\", not \"" + step.expected +
                       "\"");
        return false;
    }
    return true;
}

// Reads the store's file afresh, as a second instance would.
bool Driver::expectSaved(const e2e::Step& step) {
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    if (!store) {
        fail(step, "no cloud store");
        return false;
    }
    YlCloudKvStore* reader = ylCloudKv_open(ylCloudKv_filePath(store).c_str());
    YlCloudKvObject object;
    YlCloudKvType type = ylCloudKv_objectForKey(reader, s_app->cloudSave.fileName, &object);
    ylCloudKv_close(reader);
    SavegamePOD saved{};
    if (type != YlCloudKvType::data || object.bytes.size() != sizeof(SavegamePOD)) {
        fail(step, std::string("no ") + std::to_string(sizeof(SavegamePOD)) + "-byte record \"" +
                       s_app->cloudSave.fileName + "\" in the cloud store (" + std::to_string(object.bytes.size()) +
                       " bytes)");
        return false;
    }
    memcpy(&saved, object.bytes.data(), sizeof(saved));
    if (saved.version != step.values[0] || saved.level != step.values[1] || saved.highest != step.values[2]) {
        char text[160];
        snprintf(text, sizeof(text), "saved version %u, level %d, highest %d; expected %" PRId64 ", %" PRId64 ", %" PRId64,
                 saved.version, saved.level, saved.highest, step.values[0], step.values[1], step.values[2]);
        fail(step, text);
        return false;
    }
    return true;
}

void Driver::noteDrawable() {
    auto* drawable = static_cast<mtl::Drawable*>(ylShell_currentDrawable());
    m_picture = drawable ? drawable->texture() : nullptr;
}

// Reads the pixel on the device's thread, after the frame's work queued there.
bool Driver::expectPixel(const e2e::Step& step) {
    float x = step.x;
    float y = step.y;
    if (!step.text.empty() && !entityCentre(step, &x, &y)) {
        return false;
    }
    if (!m_picture || m_picture->pixelFormat() != mtl::PixelFormat::BGRA8Unorm || x < 0.0f || y < 0.0f ||
        x >= float(m_picture->width()) || y >= float(m_picture->height())) {
        fail(step, "no drawn pixel at (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") (a GPU device's picture is needed)");
        return false;
    }
    uint8_t bgra[4] = {};
    m_picture->getBytes(bgra, 4, mtl::Region::make2D(uint64_t(x), uint64_t(y), 1, 1), 0);
    const int got[3] = {bgra[2], bgra[1], bgra[0]};
    for (int i = 0; i < 3; ++i) {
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

// The first log line holding the text that no earlier match took: lines of
// other threads (the saves) come in any order with the game's own. A match
// is reported with the key of the frame that saw it, so that runs can be
// compared by it.
bool Driver::findLog(const std::string& text) {
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(s_logMutex);
        m_logTaken.resize(s_logLines.size(), false);
        for (size_t i = 0; i < s_logLines.size() && !found; ++i) {
            if (!m_logTaken[i] && s_logLines[i].find(text) != std::string::npos) {
                m_logTaken[i] = true;
                found = true;
            }
        }
    }
    if (found) {
        const e2e::EventRecord now = keyed(e2e::EventRecord::keyDown);
        // Not through the log, where a later wait would find the text again.
        printf("e2e: \"%s\" seen at %" PRId32 " %" PRId64 "\n", text.c_str(), now.world, now.frame);
        fflush(stdout);
    }
    return found;
}

bool Driver::waitFor(bool condition, const e2e::Step& step, const char* what) {
    if (condition) {
        return true;
    }
    if (m_stepFrames >= m_options.waitLimit) {
        fail(step, std::string("still waiting for ") + what + " after " + std::to_string(m_options.waitLimit) +
                       " frames");
    }
    return false;
}

// Finger down after this frame, up two frames later, done once the frame
// after that has taken it in.
bool Driver::tapAt(float x, float y) {
    const bool replaying = !m_options.replay.empty();
    if (m_stepFrames == 0) {
        m_tapX = x;
        m_tapY = y;
        if (!replaying) {
            e2e::EventRecord down = keyed(e2e::EventRecord::fingerDown);
            down.x = x;
            down.y = y;
            send(down);
        }
    } else if (m_stepFrames == 2 && !replaying) {
        e2e::EventRecord up = keyed(e2e::EventRecord::fingerUp);
        up.x = m_tapX;
        up.y = m_tapY;
        send(up);
    }
    return m_stepFrames == 3;
}

bool Driver::pressKey(uint32_t code) {
    if (m_options.replay.empty() && m_stepFrames <= 1) {
        e2e::EventRecord record = keyed(m_stepFrames == 0 ? e2e::EventRecord::keyDown : e2e::EventRecord::keyUp);
        record.key = code;
        send(record);
    }
    return m_stepFrames == 2;
}

bool Driver::runStep(const e2e::Step& step) {
    switch (step.kind) {
        case e2e::StepKind::waitFlow:
            return waitFor(s_app->flow.state == step.number, step,
                           (std::string("flow ") + enumToString(AppFlowState(step.number))).c_str());
        case e2e::StepKind::waitState: {
            yorla::entity::World* world = flowWorld();
            const GameState* state = world ? gameState(*world) : nullptr;
            return waitFor(state && state->gameState[0] == step.number, step,
                           ("game state " + std::to_string(step.number)).c_str());
        }
        case e2e::StepKind::waitRest: {
            std::string state;
            bool rest = atRest(&state);
            return waitFor(rest, step, ("Pimo and Grak at rest in game state 1 (" + state + ")").c_str());
        }
        case e2e::StepKind::waitFrames:
            return m_stepFrames >= step.number;
        case e2e::StepKind::waitLog:
            return waitFor(findLog(step.text), step, ("log \"" + step.text + "\"").c_str());
        case e2e::StepKind::expectLog:
            if (!findLog(step.text)) {
                fail(step, "no log line \"" + step.text + "\" left to match");
                return false;
            }
            return true;
        case e2e::StepKind::tap:
            return tapAt(step.x, step.y);
        case e2e::StepKind::tapTile: {
            if (m_stepFrames > 0) {
                return tapAt(m_tapX, m_tapY);
            }
            yorla::AABB2 box = CameraSystem::transformTileToWindow({int32_t(step.x), int32_t(step.y)});
            return tapAt(box.centre.x, box.centre.y);
        }
        case e2e::StepKind::tapEntity: {
            if (m_stepFrames > 0) {
                return tapAt(m_tapX, m_tapY);
            }
            float x = 0.0f;
            float y = 0.0f;
            return entityCentre(step, &x, &y) && tapAt(x, y);
        }
        case e2e::StepKind::expectText:
            return expectText(step);
        case e2e::StepKind::expectSaved:
            return expectSaved(step);
        case e2e::StepKind::expectPixel:
            return expectPixel(step);
        case e2e::StepKind::key:
            return pressKey(uint32_t(step.number));
        case e2e::StepKind::quit:
            m_quitRequested = true;
            ylShell_requestQuit();
            return false;
    }
    return false;
}

void Driver::runScript() {
    while (!m_failed && !m_quitRequested && m_step < m_steps.size()) {
        if (!runStep(m_steps[m_step])) {
            ++m_stepFrames;
            return;
        }
        ++m_step;
        m_stepFrames = 0;
    }
    if (!m_failed && !m_quitRequested && m_step == m_steps.size()) {
        m_quitRequested = true;
        ylShell_requestQuit();
    }
}

void Driver::afterFrame() {
    if (!s_app) {
        if (!m_failed) {
            fprintf(stderr, "e2e: the game did not start\n");
            m_failed = true;
        }
        ylShell_requestQuit();
        return;
    }
    ++m_frames;
    // The null display leaves the forwarder unset; the shell's input back
    // end takes the events all the same.
    if (!yorla::entry_sokolEventCallback) {
        yorla::entry_sokolEventCallback = ylSokol_eventCallback;
    }
    observeWorlds();
    if (!m_options.replay.empty()) {
        replayDue();
    }
    runScript();
}

int Driver::finish() {
    if (m_checksums) {
        fclose(m_checksums);
    }
    if (m_record) {
        fclose(m_record);
    }
    if (m_failed) {
        return 1;
    }
    if (m_step < m_steps.size() && !m_quitRequested) {
        fprintf(stderr, "e2e: the game ended at script line %d\n", m_steps[m_step].line);
        return 1;
    }
    if (m_replayNext < m_replay.size()) {
        fprintf(stderr, "e2e: %zu of %zu recorded events were never due; the first: %s\n",
                m_replay.size() - m_replayNext, m_replay.size(), e2e::formatEvent(m_replay[m_replayNext]).c_str());
        return 1;
    }
    return 0;
}

// A world load ends between two frames, so that it takes no frames at all:
// how many frames ran while the loader threads worked would otherwise move
// the frame that wakes the world against the tick clock, whose microseconds
// do not divide a frame evenly, and with it every frame's length.
void Driver::finishLoad() {
    if (!s_app || m_failed) {
        return;
    }
    yorla::WorldSwapper& swapper = s_app->swapper;
    const auto start = std::chrono::steady_clock::now();
    while (swapper.worldLoadingCallback.swapper && !swapper.worldLoadingCallback.completed.load(std::memory_order_acquire)) {
        // The loads' GPU steps run on this thread.
        swapper.loadingScheduler.update();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (std::chrono::steady_clock::now() - start > k_loadLimit) {
            fprintf(stderr, "e2e: a world load took more than %lld seconds\n", (long long)k_loadLimit.count());
            m_failed = true;
            ylShell_requestQuit();
            return;
        }
    }
}

Driver* s_driver = nullptr;

void frameAdapter(void*) {
    s_driver->finishLoad();
    s_driver->noteDrawable();
    s_ticks.fetch_add(k_frameNanos, std::memory_order_relaxed);
    calendarClock_pin(k_calendarSeconds);
    ylSokol_frameCallback();
    s_driver->afterFrame();
}

bool readFile(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "e2e: cannot read %s\n", path.c_str());
        return false;
    }
    std::ostringstream buffer;
    buffer << file.rdbuf();
    *text = buffer.str();
    return true;
}

// Takes the driver's options out of the command line; the rest is the game's.
bool parseOptions(int argc, char** argv, Options* options) {
    options->gameArguments.push_back(argv[0]);
    // The tick clock stands still within a frame: a wait for the vertical
    // blank would never end.
    static char noVsync[] = "--vsync=false";
    options->gameArguments.push_back(noVsync);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        std::string* target = name == "--script"      ? &options->script
                              : name == "--checksums" ? &options->checksums
                              : name == "--record"    ? &options->record
                              : name == "--replay"    ? &options->replay
                                                      : nullptr;
        bool number = name == "--wait-limit" || name == "--size";
        if (!target && !number) {
            options->gameArguments.push_back(argv[i]);
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                fprintf(stderr, "e2e: %s needs a value\n", name.c_str());
                return false;
            }
            value = argv[++i];
        }
        if (target) {
            *target = value;
        } else if (name == "--wait-limit") {
            char* end = nullptr;
            options->waitLimit = strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end != 0 || options->waitLimit < 1) {
                fprintf(stderr, "e2e: --wait-limit takes a number of frames above 0, not '%s'\n", value.c_str());
                return false;
            }
        } else {
            int consumed = 0;
            if (sscanf(value.c_str(), "%" SCNd32 "x%" SCNd32 "%n", &options->width, &options->height, &consumed) != 2 ||
                value[size_t(consumed)] != 0 || options->width < 1 || options->height < 1) {
                fprintf(stderr, "e2e: --size takes WIDTHxHEIGHT in pixels, not '%s'\n", value.c_str());
                return false;
            }
        }
    }
    if (options->script.empty()) {
        fprintf(stderr, "e2e: --script FILE is required\n");
        return false;
    }
    options->gameArguments.push_back(nullptr);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        return 2;
    }
    std::string text;
    std::vector<e2e::Step> steps;
    std::string error;
    if (!readFile(options.script, &text)) {
        return 2;
    }
    if (!e2e::parseScript(text, &steps, &error)) {
        fprintf(stderr, "e2e: %s: %s\n", options.script.c_str(), error.c_str());
        return 2;
    }
    std::vector<e2e::EventRecord> replay;
    if (!options.replay.empty()) {
        if (!readFile(options.replay, &text)) {
            return 2;
        }
        if (!e2e::parseEvents(text, &replay, &error)) {
            fprintf(stderr, "e2e: %s: %s\n", options.replay.c_str(), error.c_str());
            return 2;
        }
    }
    Driver driver(options, std::move(steps), std::move(replay));
    if (!driver.openFiles()) {
        return 2;
    }
    s_driver = &driver;

    // The clocks are set before the game starts: its systems take their seeds
    // at start-up.
    time_setTickClock(fakeTicks);
    calendarClock_pin(k_calendarSeconds);
    yorla::entry_defaultConfig.logCallback = captureLog;

    YlShellDesc desc = ylSokol_applicationDesc(int(options.gameArguments.size() - 1), options.gameArguments.data());
    desc.frame = [](void* userData) {
        frameAdapter(userData);
        return true;
    };
    static void (*shellCleanup)(void*) = desc.cleanup;
    desc.cleanup = [](void* userData) {
        s_driver->dropPicture();
        shellCleanup(userData);
    };
    desc.headless.enabled = true;
    desc.headless.frameCount = 0;
    desc.headless.framebufferWidth = options.width;
    desc.headless.framebufferHeight = options.height;
    ylShell_run(&desc);
    s_driver = nullptr;
    return driver.finish();
}
