// The end-to-end driver over one run of the game: it finishes world loads
// between frames, counts each running world's frames from its awake, writes
// the checksum and event records, replays events at their keys and works the
// script's steps after each frame. Main thread only, but for the log lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_records.h"
#include "e2e_script.h"
#include "metal/mtl_device.h"
#include "pimoandgrak/components/components.h"
#include "shell/yl_shell_touch.h"
#include "world/world.h"
#include "world/world_swapper.h"

namespace e2e {

constexpr int k_maxSlots = yorla::WorldSwapper::k_maxSlots;

// The driver's options; the game's are passed on.
struct Options {
    std::string script;
    std::string checksums;
    std::string record;
    std::string replay;
    std::string glyphLayout; // where "expect glyphs" writes the label's layout
    std::string holdLock;    // a lock file held (flock) from before the game starts until "release lock"
    std::string lockFile;    // the lock file "hold lock" takes when not held from the start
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

// The world's checksum without its sprites' texture handles: the render
// system fills those in from the device, whose numbers follow the order in
// which the loader threads finished, which differs from run to run.
uint32_t checksum(yorla::entity::World& world);

// Keeps a line of the game's log for the waits; any thread.
void keepLogLine(const char* text, size_t length);

class Driver {
public:
    Driver(const Options& options, std::vector<Step> steps, std::vector<EventRecord> replay);

    bool openFiles();
    // Before each game frame.
    void finishLoad();
    // Before each game frame: the picture the frame draws into.
    void noteDrawable();
    // Before the shell's clean-up takes the device down.
    void dropPicture() { m_picture = nullptr; }
    // After each game frame.
    void afterFrame();
    // The exit status once the shell has ended, or where its clean-up cannot go on.
    int finish();

private:
    // Takes the lock file's flock, making its folder; false with the reason printed.
    bool holdLock();
    // Works the script until a step waits for a later frame.
    void runScript();
    // True when the step is done; false when it waits for a later frame.
    bool runStep(const Step& step);
    bool tapAt(float x, float y);
    bool pressKey(uint32_t code);
    bool waitFor(bool condition, const Step& step, const char* what, bool otherThread = false);
    bool findLog(const std::string& text);
    void fail(const Step& step, const std::string& why);

    void observeWorlds();
    const WorldView* focusWorld() const;
    // The key of an event sent now: the focus world and its frame.
    EventRecord keyed(EventRecord::Kind kind) const;
    void send(const EventRecord& record);
    void replayDue();

    // The world the flow loaded last (its slot's running world), or null.
    yorla::entity::World* flowWorld() const;
    const pimoandgrak::GameState* gameState(const yorla::entity::World& world) const;
    bool atRest(std::string* state) const;
    // The first active entity of that name in the world the flow loaded
    // last, else in any running world.
    bool findEntity(const std::string& name, yorla::entity::World** world, yorla::Entity* entity) const;
    // The centre of the step's entity in window pixels; a missing one fails the step.
    bool entityCentre(const Step& step, float* x, float* y);
    // The slot of the step's entity's text: its own, or a button's label's.
    // A missing entity fails the step.
    bool textSlot(const Step& step, yorla::entity::World** world, uint32_t* slot);
    // The level map's button of the step's level in a running world; a
    // missing one fails the step.
    bool levelButton(const Step& step, yorla::entity::World** world, yorla::Entity* entity);
    bool expectText(const Step& step);
    bool expectLevel(const Step& step);
    bool expectSaved(const Step& step);
    bool expectPixel(const Step& step);
    bool expectGlyphs(const Step& step);
    bool expectOverlay(const Step& step);

    const Options& m_options;
    std::vector<Step> m_steps;
    std::vector<EventRecord> m_replay;
    size_t m_replayNext = 0;
    size_t m_step = 0;
    int64_t m_stepFrames = 0; // frames the current step has waited
    std::chrono::steady_clock::time_point m_waitStart; // when the current wait began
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
    int m_heldLock = -1;
};

} // namespace e2e
