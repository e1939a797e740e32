// The shell over SDL2: a run from start to end, its refresh loop, signals, and the questions callers ask.
#include "shell/yl_shell.h"

#include "log/yl_platform_log.h"
#include "shell/yl_shell_internal.h"
#include "shell/yl_shell_touch.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>

namespace shell_internal {

// Each side is replaced on its own: a description of 800 x 0 opens at 800 x 480.
constexpr int32_t k_defaultWidth = 640;
constexpr int32_t k_defaultHeight = 480;
// A refresh that ends this much before its deadline is taken as unpaced.
constexpr std::chrono::microseconds k_pacingSlack{2000};

// One object for every run, so a copy kept past the end of a run still points
// at something the shell can recognise as no longer shown.
RootController s_root{};

// Null between runs. ylShell_run refuses to start while it is set, so a callback can't start a
// second run inside the first.
std::atomic<ShellState*> s_shell{nullptr};
// Apart from the run's state, so that a request from another thread never
// touches memory a finishing run frees; reset when a run starts.
std::atomic<bool> s_quitRequested{false};
// True from just before init until cleanup has returned, so all of a run's callbacks can get the
// root controller.
std::atomic<bool> s_rootVisible{false};

ShellState* current() {
    return s_shell.load();
}

// Null means the steady clock; see ylShell_clockNanos.
std::atomic<int64_t (*)()> s_clock{nullptr};

void setClock(int64_t (*now)()) {
    s_clock.store(now);
}

// ylShell_run accepts both hooks or neither, so memory from one allocator is never released by the
// other.
void* hookAlloc(const YlShellAllocator& allocator, size_t size) {
    return allocator.alloc ? allocator.alloc(size, allocator.userData) : std::malloc(size);
}

void hookFree(const YlShellAllocator& allocator, void* pointer) {
    // A block that never grew has no memory; the caller's release hook is not called for it.
    if (pointer == nullptr) {
        return;
    }
    if (allocator.free) {
        allocator.free(pointer, allocator.userData);
    } else {
        std::free(pointer);
    }
}

// Turns the log's untyped handler argument back into the description, so that the failure callback
// gets its own user data. The level is dropped.
void callFailHandler(YlPlatformLogLevel, const char* text, void* desc) {
    const YlShellDesc* d = static_cast<const YlShellDesc*>(desc);
    d->fail(text, d->userData);
}

// To the description's failure callback, or to standard error without one.
void failWith(const YlShellDesc& desc, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ylPlatformLog_deliverV(desc.fail ? callFailHandler : nullptr, const_cast<YlShellDesc*>(&desc), "shell",
                           YlPlatformLogLevel::error, format, args);
    va_end(args);
}

// Appends by doubling from 256 bytes: with 200 of 256 used, 400 more need 600, so the capacity
// goes to 512 and then 1024. False means the allocation failed, and the block is left as it was.
// The bytes must not lie inside the block itself, as growing frees the old memory before they are
// copied.
bool blockAppend(ShellState* st, ByteBlock* block, const char* bytes, size_t size) {
    if (block->size + size > block->capacity) {
        size_t capacity = block->capacity ? block->capacity * 2 : 256;
        while (capacity < block->size + size) {
            capacity *= 2;
        }
        char* data = static_cast<char*>(hookAlloc(st->desc.allocator, capacity));
        if (data == nullptr) {
            return false;
        }
        // An empty block's data may be null, which memcpy does not allow even for a size of zero.
        if (block->size) {
            std::memcpy(data, block->data, block->size);
        }
        hookFree(st->desc.allocator, block->data);
        block->data = data;
        block->capacity = capacity;
    }
    std::memcpy(block->data + block->size, bytes, size);
    block->size += size;
    return true;
}

// Leaves an empty block that can be released again or grown anew.
void blockRelease(ShellState* st, ByteBlock* block) {
    hookFree(st->desc.allocator, block->data);
    *block = ByteBlock{};
}

// The framebuffer size is left out here: deliver fills it in, so it is the size at the moment of
// sending.
YlShellEvent makeEvent(const ShellState* st, YlShellEventType type) {
    YlShellEvent event{};
    event.type = type;
    event.mouseButton = YlShellMouseButton::none;
    event.mouseX = st->mouseX;
    event.mouseY = st->mouseY;
    event.time = st->eventTime;
    return event;
}

// Drops events from before init and after cleanup. refresh sets initDone just before it calls
// init, and ylShell_run sets cleanupDone after cleanup returns, so events raised inside either
// callback still arrive.
void deliver(ShellState* st, YlShellEvent* event) {
    event->framebufferWidth = st->fbWidth;
    event->framebufferHeight = st->fbHeight;
    if (st->initDone && !st->cleanupDone && st->desc.event) {
        st->desc.event(event, st->desc.userData);
    }
}

void deliverType(ShellState* st, YlShellEventType type) {
    YlShellEvent event = makeEvent(st, type);
    deliver(st, &event);
}

// The application hears of the quit once per run, however often it is asked for. The flag is set
// after the callback, whatever that did, so the handler can't hold off the quit.
void platformQuit(ShellState* st) {
    if (!st->quitEventSent) {
        st->quitEventSent = true;
        deliverType(st, YlShellEventType::quitRequested);
    }
    s_quitRequested = true;
}

void cancelTouches(ShellState* st) {
    YlShellEvent event = makeEvent(st, YlShellEventType::touchesCancelled);
    if (ylShellTouch_cancelAll(&st->touches, &event)) {
        deliver(st, &event);
    }
}

// The event starts as invalid and is sent only when ylShellTouch_apply reports that there is one
// to send.
void applyFinger(ShellState* st, YlShellFingerAction action, int64_t touchId, int64_t fingerId, float x,
                 float y) {
    YlShellEvent event = makeEvent(st, YlShellEventType::invalid);
    if (ylShellTouch_apply(&st->touches, action, touchId, fingerId, x, y, &event)) {
        deliver(st, &event);
    }
}

int32_t atLeastOne(int32_t value) {
    return value < 1 ? 1 : value;
}

// ---- graphics --------------------------------------------------------------

YlShellGraphicsConfig graphicsConfig(const ShellState* st) {
    YlShellGraphicsConfig config{};
    config.width = st->fbWidth;
    config.height = st->fbHeight;
    config.sampleCount = st->sampleCount;
    config.swapInterval = st->swapInterval;
    // These two formats are also what ylShell_colorFormat and ylShell_depthFormat answer; change
    // them together.
    config.colorFormat = YlShellPixelFormat::bgra8Unorm;
    config.depthStencilFormat = YlShellPixelFormat::depth32FloatStencil8;
    return config;
}

// Clearing the flag makes a second call harmless and makes the graphics questions below answer
// null.
void stopGraphics(ShellState* st) {
    if (st->graphicsActive && st->desc.graphics->destroy) {
        st->desc.graphics->destroy(st->desc.graphics->userData);
    }
    st->graphicsActive = false;
}

// ---- refresh ---------------------------------------------------------------

void checkDrawableSize(ShellState* st) {
    int32_t width = st->fbWidth;
    int32_t height = st->fbHeight;
    if (st->headless) {
        width = st->pendingWidth;
        height = st->pendingHeight;
    } else {
        readWindowMetrics(st, &width, &height);
    }
    // From here the order matters: the state first, then the graphics layer, then the event, so
    // that a resize handler finds the new size wherever it asks.
    if (width == st->fbWidth && height == st->fbHeight) {
        return;
    }
    st->fbWidth = width;
    st->fbHeight = height;
    if (st->headless) {
        deriveHeadlessBounds(st);
    }
    if (st->graphicsActive && st->desc.graphics->resize) {
        st->desc.graphics->resize(st->desc.graphics->userData, width, height);
    }
    // refreshCount is still 0 during the first refresh, so the starting size is settled before
    // init without a resize event.
    if (st->refreshCount > 0) {
        deliverType(st, YlShellEventType::resized);
    }
}

void pace(ShellState* st) {
    // Presenting with vsync normally ends a refresh at the display's deadline,
    // and then nothing is slept. When presenting returns early (no vsync, a
    // hidden or iconified window, a layer that presents on its own thread),
    // the rest of the refresh period is slept here.
    const auto now = std::chrono::steady_clock::now();
    // The deadline moves on by a period from the last one, not from now, so small errors don't add
    // up. With a deadline of 100 ms and a 16 ms period the next is 116: done at 106, it sleeps
    // until 116; done at 115, it is within the slack and goes on at once, the next deadline being
    // 132.
    st->deadline += st->refreshPeriod;
    if (st->deadline > now + k_pacingSlack) {
        std::this_thread::sleep_until(st->deadline);
    } else if (st->deadline < now) {
        // Time lost to a stall is given up. Otherwise the deadline would lag behind, and refreshes
        // would run without a pause until they had caught up.
        st->deadline = now;
    }
}

// One turn of the loop: size, init on the first turn, events, then the frame and its presenting. A
// quit found on the way skips the frame but not the counting and pacing at the end.
void refresh(ShellState* st) {
    if (st->headless) {
        // Before the size check, so that a size left pending by this call takes effect in the same
        // refresh.
        runScript(st, true);
    }
    checkDrawableSize(st);
    if (!st->initDone) {
        // Both flags go up before the callback, so that init can already ask for the root
        // controller and receive events.
        s_rootVisible = true;
        st->initDone = true;
        if (st->desc.init) {
            st->desc.init(st->desc.userData);
        }
    }
    if (st->headless) {
        runScript(st, false);
    } else {
        SDL_Event e;
        // Asked before every poll, so that a display lost while events are handled ends the loop.
        while (!isDisplayLost() && SDL_PollEvent(&e)) {
            translate(st, e);
        }
        checkXConnection(st);
        if (!s_quitRequested && !isDisplayLost()) {
            lookForLateFrame(st);
        }
        reapEndedAlertBoxes();
    }
    if (s_signalQuit) {
        s_quitRequested = true;
    }
    if (!s_quitRequested) {
        const bool keepRunning = st->desc.frame ? st->desc.frame(st->desc.userData) : true;
        if (!keepRunning) {
            // The frame that asks to stop is still presented and counted; the loop ends before the
            // next refresh.
            s_quitRequested = true;
        }
        if (st->graphicsActive && st->desc.graphics->present) {
            st->desc.graphics->present(st->desc.graphics->userData);
        }
        ++st->frameIndex;
    }
    // Counts refreshes that drew no frame too, unlike frameIndex, which the headless frame limit
    // goes by.
    ++st->refreshCount;
    if (!st->headless) {
        pace(st);
    }
}

// Quit is tested before each refresh, so a request made before the first one ends the run with
// init never called. A headless frameCount of 3 stops after three frames; 0 sets no limit.
void runLoop(ShellState* st) {
    const int64_t frameLimit = st->headless ? st->desc.headless.frameCount : 0;
    while (true) {
        if (s_signalQuit) {
            s_quitRequested = true;
        }
        if (s_quitRequested) {
            break;
        }
        if (frameLimit > 0 && st->frameIndex >= frameLimit) {
            break;
        }
        refresh(st);
    }
}

} // namespace shell_internal

using namespace shell_internal;

// Blocks until the run is over. The result says only whether the run started: a run that quit
// before init still returns true. The description is copied, but the graphics layer it points to
// is used until the end and must outlive the run.
bool ylShell_run(const YlShellDesc* descIn) {
    if (descIn == nullptr) {
        failWith(YlShellDesc{}, "no application description");
        return false;
    }
    const YlShellDesc& desc = *descIn;
    if (s_shell != nullptr) {
        failWith(desc, "The shell is already running");
        return false;
    }
    // With only one hook, memory from the hook would go to std::free, or memory from malloc to the
    // hook.
    if ((desc.allocator.alloc == nullptr) != (desc.allocator.free == nullptr)) {
        failWith(desc, "The memory hooks need both an allocation and a release function");
        return false;
    }
    if (desc.headless.enabled && !validateScript(desc)) {
        return false;
    }
    void* memory = hookAlloc(desc.allocator, sizeof(ShellState));
    if (memory == nullptr) {
        failWith(desc, "Out of memory (failed to allocate %zu bytes)", sizeof(ShellState));
        return false;
    }
    // Built in place in the hook's memory, hence the explicit destructor call at the end instead
    // of delete.
    ShellState* st = new (memory) ShellState{};
    st->desc = desc;
    st->desc.width = desc.width > 0 ? desc.width : k_defaultWidth;
    st->desc.height = desc.height > 0 ? desc.height : k_defaultHeight;
    st->headless = desc.headless.enabled;
    st->sampleCount = desc.sampleCount > 0 ? desc.sampleCount : 1;
    st->swapInterval = desc.swapInterval > 0 ? desc.swapInterval : 1;
    st->dpiScale = 1.0f;
    st->pixelsPerPoint = 1.0f;
    st->screen.scale = 1.0f;
    ylShellTouch_reset(&st->touches);
    // Before s_shell is set: requests count from then on, and a later reset could wipe one out.
    s_quitRequested = false;
    s_shell = st;
    s_signalQuit = 0;

    // The watchdog and the signal handlers surround both start and teardown, and are undone below
    // in reverse order.
    startWatchdog();
    SavedSignals savedSignals;
    installSignals(&savedSignals);

    // A failed start goes through the same teardown as a finished run, so the stop functions must
    // cope with a start that got only part of the way.
    const bool started = st->headless ? startHeadless(st) : startWindow(st);
    if (started && !st->headless) {
        openAlertBoxes();
    }
    if (started) {
        runLoop(st);
        endStep();
        // Cleanup is paired with init: a run that ended before its first refresh gets neither.
        if (st->initDone) {
            if (st->desc.cleanup) {
                st->desc.cleanup(st->desc.userData);
            }
            st->cleanupDone = true;
            if (st->desc.endAfterCleanup) {
                // Does not return, so none of the teardown below happens in this case.
                ylShell_endNow();
            }
        }
    }
    // Copies of the controller kept past this point record nothing.
    s_rootVisible = false;
    s_root = RootController{};
    stopGraphics(st);
    if (!st->headless) {
        // ylShell_closeScreen has closed the boxes already if it was called during the run.
        if (!st->screenClosed) {
            closeAlertBoxes();
        }
        stopWindow(st);
    }
    restoreSignals(&savedSignals);
    stopWatchdog();
    s_signalQuit = 0;

    blockRelease(st, &st->drops);
    blockRelease(st, &st->clipboard);
    // Cleared before the state is freed, so that later questions get the answers for no run.
    s_shell = nullptr;
    // Copied out, since the allocator lives in the state it is about to free.
    const YlShellAllocator allocator = st->desc.allocator;
    st->~ShellState();
    hookFree(allocator, memory);
    return started;
}

void ylShell_closeScreen() {
    ShellState* st = current();
    if (st == nullptr || st->headless || st->screenClosed) {
        return;
    }
    // Set first, so that another call does nothing and ylShell_run leaves the alert boxes alone.
    st->screenClosed = true;
    endStep();
    closeAlertBoxes();
    // Only unmapped: taking the window and the display's connection down
    // waits on the graphics driver's threads.
    hideWindow(st);
    endStep();
}

// Also works without a run, where ylShell_exitStatus gives the status. The description's
// exitStatus is asked before the flush, so what it prints is written too.
void ylShell_endNow() {
    ylShell_closeScreen();
    ShellState* st = current();
    const int32_t status =
        st != nullptr && st->desc.exitStatus ? st->desc.exitStatus(st->desc.userData) : ylShell_exitStatus();
    // std::_Exit need not write out buffered output, so all open output streams are flushed here.
    std::fflush(nullptr);
    // Other threads still use what an orderly exit would tear down.
    std::_Exit(status);
}

bool ylShell_endsAfterCleanup() {
    return current() != nullptr && current()->desc.endAfterCleanup;
}

bool ylShell_isRunning() {
    return current() != nullptr;
}

bool ylShell_isHeadless() {
    return current() != nullptr && current()->headless;
}

// A headless run counts as visible as long as it isn't marked iconified.
bool ylShell_isWindowVisible() {
    return current() != nullptr && !current()->iconified;
}

void ylShell_requestQuit() {
    if (current() != nullptr) {
        s_quitRequested = true;
    }
}

// The flag keeps its value after a run, so the run is checked as well: between runs the answer is
// no.
bool ylShell_isQuitRequested() {
    return current() != nullptr && s_quitRequested;
}

// Width and height are used only for windowed mode. The size made is given in pixels and written
// only on success; it may be null.
bool ylShell_setWindowMode(int32_t width, int32_t height, bool fullscreen, YlShellSize* made) {
    ShellState* st = current();
    if (st == nullptr || st->headless || st->window == nullptr) {
        return false;
    }
    // The window's size is the program's now: no frame told of late fits it again.
    st->frameLookEnd = {};
    bool done = false;
    if (fullscreen) {
        // Without a window manager to take the request, the window covers the screen.
        done = fullscreenPossible(st->window)
                   ? SDL_SetWindowFullscreen(st->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0
                   : coverScreen(st->window);
    } else {
        done = makeWindowed(st, width, height);
    }
    if (done && made != nullptr) {
        windowPixelSize(st->window, &made->width, &made->height);
    }
    return done;
}

bool ylShell_windowPlacement(YlShellWindowPlacement* placement) {
    ShellState* st = current();
    if (st == nullptr || st->headless || st->window == nullptr || !st->placementKnown) {
        return false;
    }
    *placement = st->placement;
    return true;
}

bool ylShell_windowRoom(YlShellSize* room) {
    ShellState* st = current();
    return st != nullptr && !st->headless && st->window != nullptr && windowRoom(st, room);
}

// Capacity counts distinct sizes: 1920x1080 at 60 Hz, the same at 50 Hz and 1280x720 fill two
// entries. An SDL error gives a negative count, so the loop doesn't run and the result is 0.
int32_t ylShell_displayModes(YlShellSize* sizes, int32_t capacity) {
    ShellState* st = current();
    if (st == nullptr || st->headless || st->window == nullptr || capacity <= 0) {
        return 0;
    }
    const int display = SDL_GetWindowDisplayIndex(st->window);
    const int count = display < 0 ? 0 : SDL_GetNumDisplayModes(display);
    int32_t written = 0;
    // SDL lists a size once per format and refresh rate, largest first.
    for (int i = 0; i < count && written < capacity; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
            continue;
        }
        bool listed = false;
        for (int32_t j = 0; j < written && !listed; ++j) {
            listed = sizes[j].width == mode.w && sizes[j].height == mode.h;
        }
        if (!listed) {
            sizes[written++] = YlShellSize{mode.w, mode.h};
        }
    }
    return written;
}

// Without a run the size is 1 x 1, not 0, so a ratio worked out from it doesn't divide by zero.
int32_t ylShell_width() {
    return current() ? current()->fbWidth : 1;
}

int32_t ylShell_height() {
    return current() ? current()->fbHeight : 1;
}

float ylShell_dpiScale() {
    return current() ? current()->dpiScale : 1.0f;
}

bool ylShell_highDpi() {
    return current() != nullptr && current()->desc.highDpi;
}

int32_t ylShell_sampleCount() {
    return current() ? current()->sampleCount : 1;
}

int32_t ylShell_swapInterval() {
    return current() ? current()->swapInterval : 1;
}

YlShellPixelFormat ylShell_colorFormat() {
    return YlShellPixelFormat::bgra8Unorm;
}

YlShellPixelFormat ylShell_depthFormat() {
    return YlShellPixelFormat::depth32FloatStencil8;
}

// The structure is filled in either way, with a scale of 1 when nothing runs, so it must not be
// null.
bool ylShell_screenInfo(YlShellScreenInfo* info) {
    if (current() == nullptr) {
        *info = YlShellScreenInfo{};
        info->scale = 1.0f;
        return false;
    }
    *info = current()->screen;
    return true;
}

void* ylShell_rootViewController() {
    return current() && s_rootVisible ? &s_root : nullptr;
}

// The controller has the same address in every run, so a pointer kept from an earlier run is stale
// only until the next run shows its root.
bool ylShell_isStaleViewController(const void* controller) {
    return controller == &s_root && ylShell_rootViewController() == nullptr;
}

void* ylShell_graphicsDevice() {
    // graphicsActive is tested before the graphics pointer is followed; the two questions below
    // keep the same order.
    if (current() == nullptr || !current()->graphicsActive || !current()->desc.graphics->device) {
        return nullptr;
    }
    return current()->desc.graphics->device(current()->desc.graphics->userData);
}

void* ylShell_currentDrawable() {
    if (current() == nullptr || !current()->graphicsActive || !current()->desc.graphics->currentDrawable) {
        return nullptr;
    }
    return current()->desc.graphics->currentDrawable(current()->desc.graphics->userData);
}

void* ylShell_currentRenderPassDescriptor() {
    if (current() == nullptr || !current()->graphicsActive ||
        !current()->desc.graphics->currentRenderPassDescriptor) {
        return nullptr;
    }
    return current()->desc.graphics->currentRenderPassDescriptor(current()->desc.graphics->userData);
}

int32_t ylShell_droppedFileCount() {
    return current() ? current()->dropCount : 0;
}

// The paths lie back to back, each with its terminating zero: in "/a", "/tmp/b" the second starts
// at 2 + 1 = 3. The pointer leads into the run's own block, so copy the path to keep it past the
// run.
const char* ylShell_droppedFilePath(int32_t index) {
    if (current() == nullptr || index < 0 || index >= current()->dropCount) {
        return nullptr;
    }
    const char* path = current()->drops.data;
    for (int32_t i = 0; i < index; ++i) {
        path += std::strlen(path) + 1;
    }
    return path;
}

// The pointer leads into the run's block and is gone when the run ends; null when no text is held.
const char* ylShell_clipboardText() {
    if (current() == nullptr || current()->clipboard.size == 0) {
        return nullptr;
    }
    return current()->clipboard.data;
}

int64_t ylShell_clockNanos() {
    // Relaxed is enough: only the function pointer itself is read, and no other data is handed
    // over with it.
    if (int64_t (*now)() = shell_internal::s_clock.load(std::memory_order_relaxed)) {
        return now();
    }
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* ylShell_eventTypeName(YlShellEventType type) {
    // In the order of YlShellEventType. The assertion below catches a missing name, but not two in
    // the wrong order.
    static const char* const k_names[] = {
        "invalid",       "key down",       "key up",           "character",         "mouse down",
        "mouse up",      "mouse scroll",   "mouse move",       "mouse enter",       "mouse leave",
        "touches began", "touches moved",  "touches ended",    "touches cancelled", "resized",
        "iconified",     "restored",       "focused",          "unfocused",         "suspended",
        "resumed",       "quit requested", "clipboard pasted", "files dropped",
    };
    static_assert(std::size(k_names) == static_cast<size_t>(YlShellEventType::count));
    const auto index = static_cast<size_t>(type);
    return index < std::size(k_names) ? k_names[index] : "?";
}
