#include "e2e_driver.h"

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "input/shell_input.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "yl_shell/program_entry.h"

namespace e2e {

using namespace pimoandgrak;

namespace {

// A world load that takes longer ends the run.
constexpr std::chrono::seconds k_loadLimit{120};
constexpr std::chrono::seconds k_waitTimeLimit{60};
// A file another program makes once its own run is done, which on a busy
// machine may take minutes: waited for that long, then the run fails.
constexpr std::chrono::seconds k_fileWaitLimit{240};

// Every log line of the run, from any thread.
std::mutex s_logMutex;
std::vector<std::string> s_logLines;

} // namespace

void keepLogLine(const char* text, size_t length) {
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_logLines.emplace_back(text, length);
}

Driver::Driver(const Options& options, std::vector<Step> steps, std::vector<EventRecord> replay)
    : m_options(options), m_steps(std::move(steps)), m_replay(std::move(replay)) {
    ylShellTouch_reset(&m_touches);
}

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
    if (!open(m_options.checksums, &m_checksums) || !open(m_options.record, &m_record)) {
        return false;
    }
    return m_options.holdLock.empty() || holdLock();
}

bool Driver::holdLock() {
    // As another process of the player's would: the folder made, the file locked.
    const std::string& path = m_options.holdLock.empty() ? m_options.lockFile : m_options.holdLock;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    m_heldLock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_heldLock < 0 || flock(m_heldLock, LOCK_EX | LOCK_NB) != 0) {
        fprintf(stderr, "e2e: cannot hold the lock %s: %s\n", path.c_str(), strerror(errno));
        if (m_heldLock >= 0) {
            close(m_heldLock);
            m_heldLock = -1;
        }
        return false;
    }
    return true;
}

void Driver::fail(const Step& step, const std::string& why) {
    fprintf(stderr, "e2e: script line %d: %s\n", step.line, why.c_str());
    m_failed = true;
    ylShell_requestQuit();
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
            fprintf(m_checksums, "%s\n", formatChecksum(view.scriptIndex, view.frame, checksum(*world)).c_str());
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

void Driver::send(const EventRecord& record) {
    if (m_record) {
        fprintf(m_record, "%s\n", formatEvent(record).c_str());
    }
    YlShellEvent event{};
    event.mouseButton = YlShellMouseButton::none;
    switch (record.kind) {
        case EventRecord::fingerDown:
        case EventRecord::fingerUp: {
            // One finger of the touch screen, as the shell's headless script reports it.
            YlShellFingerAction action = record.kind == EventRecord::fingerDown ? YlShellFingerAction::down
                                                                                     : YlShellFingerAction::up;
            if (!ylShellTouch_apply(&m_touches, action, 0, 0, record.x, record.y, &event)) {
                return;
            }
            break;
        }
        case EventRecord::keyDown:
        case EventRecord::keyUp:
            event.type = record.kind == EventRecord::keyDown ? YlShellEventType::keyDown : YlShellEventType::keyUp;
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
EventRecord Driver::keyed(EventRecord::Kind kind) const {
    const WorldView* focus = focusWorld();
    EventRecord record;
    record.world = focus ? focus->scriptIndex : -1;
    record.frame = focus ? focus->frame : m_frames;
    record.kind = kind;
    return record;
}

void Driver::replayDue() {
    const EventRecord now = keyed(EventRecord::fingerDown);
    while (m_replayNext < m_replay.size() && m_replay[m_replayNext].world == now.world &&
           m_replay[m_replayNext].frame == now.frame) {
        send(m_replay[m_replayNext++]);
    }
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
        const EventRecord now = keyed(EventRecord::keyDown);
        // Not through the log, where a later wait would find the text again.
        printf("e2e: \"%s\" seen at %" PRId32 " %" PRId64 "\n", text.c_str(), now.world, now.frame);
        fflush(stdout);
    }
    return found;
}

// A wait for a log line ends in failure after its frames and a minute both:
// the saves write their lines from a thread of their own, at the machine's
// pace, while the frames run as fast as it lets them.
bool Driver::waitFor(bool condition, const Step& step, const char* what, bool otherThread) {
    if (condition) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_stepFrames == 0) {
        m_waitStart = now;
    }
    if (m_stepFrames >= m_options.waitLimit && (!otherThread || now - m_waitStart >= k_waitTimeLimit)) {
        fail(step, std::string("still waiting for ") + what + " after " + std::to_string(m_stepFrames) +
                       (otherThread ? " frames and a minute" : " frames"));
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
            EventRecord down = keyed(EventRecord::fingerDown);
            down.x = x;
            down.y = y;
            send(down);
        }
    } else if (m_stepFrames == 2 && !replaying) {
        EventRecord up = keyed(EventRecord::fingerUp);
        up.x = m_tapX;
        up.y = m_tapY;
        send(up);
    }
    return m_stepFrames == 3;
}

bool Driver::pressKey(uint32_t code) {
    if (m_options.replay.empty() && m_stepFrames <= 1) {
        EventRecord record = keyed(m_stepFrames == 0 ? EventRecord::keyDown : EventRecord::keyUp);
        record.key = code;
        send(record);
    }
    return m_stepFrames == 2;
}

bool Driver::runStep(const Step& step) {
    switch (step.kind) {
        case StepKind::waitFlow:
            return waitFor(s_app->flow.state == step.number, step,
                           (std::string("flow ") + enumToString(AppFlowState(step.number))).c_str());
        case StepKind::waitState: {
            yorla::entity::World* world = flowWorld();
            const GameState* state = world ? gameState(*world) : nullptr;
            return waitFor(state && state->gameState[0] == step.number, step,
                           ("game state " + std::to_string(step.number)).c_str());
        }
        case StepKind::waitRest: {
            std::string state;
            bool rest = atRest(&state);
            return waitFor(rest, step, ("Pimo and Grak at rest in game state 1 (" + state + ")").c_str());
        }
        case StepKind::waitFrames:
            return m_stepFrames >= step.number;
        case StepKind::waitLog:
            return waitFor(findLog(step.text), step, ("log \"" + step.text + "\"").c_str(), true);
        case StepKind::waitFile: {
            if (access(step.text.c_str(), F_OK) == 0) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (m_stepFrames == 0) {
                m_waitStart = now;
            } else if (now - m_waitStart >= k_fileWaitLimit) {
                fail(step, "still waiting for the file " + step.text + " after " +
                               std::to_string(k_fileWaitLimit.count()) + " s");
            }
            return false;
        }
        case StepKind::expectLog:
            if (!findLog(step.text)) {
                fail(step, "no log line \"" + step.text + "\" left to match");
                return false;
            }
            return true;
        case StepKind::tap:
            return tapAt(step.x, step.y);
        case StepKind::tapTile: {
            if (m_stepFrames > 0) {
                return tapAt(m_tapX, m_tapY);
            }
            yorla::AABB2 box = CameraSystem::transformTileToWindow({int32_t(step.x), int32_t(step.y)});
            return tapAt(box.centre.x, box.centre.y);
        }
        case StepKind::tapEntity: {
            if (m_stepFrames > 0) {
                return tapAt(m_tapX, m_tapY);
            }
            float x = 0.0f;
            float y = 0.0f;
            return entityCentre(step, &x, &y) && tapAt(x, y);
        }
        case StepKind::tapLevel: {
            if (m_stepFrames > 0) {
                return tapAt(m_tapX, m_tapY);
            }
            yorla::entity::World* world = nullptr;
            yorla::Entity entity{};
            if (!levelButton(step, &world, &entity)) {
                return false;
            }
            yorla::AABB2 box = CameraSystem::getWindowBounds(entity, *world);
            return tapAt(box.centre.x, box.centre.y);
        }
        case StepKind::expectText:
            return expectText(step);
        case StepKind::expectLevel:
            return expectLevel(step);
        case StepKind::expectSaved:
            return expectSaved(step);
        case StepKind::expectPixel:
            return expectPixel(step);
        case StepKind::expectGlyphs:
            return expectGlyphs(step);
        case StepKind::expectOverlay:
            return expectOverlay(step);
        case StepKind::key:
            return pressKey(uint32_t(step.number));
        case StepKind::holdLock:
            if (m_heldLock >= 0 || (m_options.holdLock.empty() && m_options.lockFile.empty())) {
                fail(step, m_heldLock >= 0 ? "the lock is held already" : "no lock file (--lock-file)");
                return false;
            }
            if (!holdLock()) {
                fail(step, "the lock could not be held");
                return false;
            }
            return true;
        case StepKind::releaseLock:
            if (m_heldLock < 0) {
                fail(step, "no lock is held (--hold-lock, hold lock)");
                return false;
            }
            close(m_heldLock); // lets go of the flock too
            m_heldLock = -1;
            return true;
        case StepKind::holdSignalled: {
            // Within this frame: the next refresh sees the signal and begins the end.
            const auto end = std::chrono::steady_clock::now() + k_waitTimeLimit;
            while (ylShell_endAskedAt() == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    fail(step, "no signal came within a minute");
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            printf("e2e: signalled; the frame is held %" PRId64 " ms more\n", step.number);
            fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(step.number));
            return true;
        }
        case StepKind::quit:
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
    if (m_heldLock >= 0) {
        close(m_heldLock);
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
                m_replay.size() - m_replayNext, m_replay.size(), formatEvent(m_replay[m_replayNext]).c_str());
        return 1;
    }
    return 0;
}

} // namespace e2e
