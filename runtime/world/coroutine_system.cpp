/*
 * Runs coroutines in step with the world's ticks. Starting one only stores it in a slot; its body
 * begins when tick2 first reaches it, and each later tick resumes it once if it is suspended. A
 * handle names a slot and its generation, so one that outlives its coroutine is recognised as
 * stale. Finished coroutines are freed in limited numbers after the walk, and die frees whatever
 * is left. shutdown releases just the slots, so die has to come before it.
 */
#include "world/coroutine_system.h"

#include <imgui.h>

#include "world/world.h"
#include "yl_runtime/yl_coroutine.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// Callables are freed with this size, whatever their type.
static constexpr uint64_t k_callableFreeSize = 8;
static constexpr uint32_t k_reservedCoroutines = 1024;

CoroutineSystem::CoroutineSystem() {
    m_coros.init(sizeof(Coro), alignof(Coro));
}

CoroutineSystem::~CoroutineSystem() {
    m_coros.dispose(m_allocator);
}

// The fallback is kept in m_allocator, so that dispose later frees the callable through the
// allocator it came from.
YlAllocator* CoroutineSystem::callableAllocator() {
    if (!m_allocator) {
        m_allocator = ylMemory_defaultAllocator();
    }
    return m_allocator;
}

// Takes over the callable: dispose destroys and frees it together with the coroutine.
CoroutineHandle CoroutineSystem::implStartCoroutine(Callable* callable) {
    YlCoroutine* coroutine = ylCoroutine_init(&CoroutineSystem::wrapper, callable, k_stackSize);
    if (!coroutine) {
        // A handle whose body never runs would leave its waiters waiting for ever.
        ylErr_callFatalHandler("", 0, "Out of coroutine objects in pool");
    }
    uint32_t index = m_coros.acquire(&m_allocator, CoroutineHandle::k_slotLimit);
    CoroutineHandle handle;
    handle_setIndex(handle, int(index));
    // The slot must hold the generation the handle carries, or isValid would reject the handle
    // just given out.
    static_cast<uint32_t*>(m_coros.generations.data)[index] = handle.generation();
    *coroAt(index) = Coro{coroutine, callable, 0, true};
    return handle;
}

bool CoroutineSystem::isRunning(CoroutineHandle handle) const {
    if (!m_coros.isValid(handle.index(), handle.generation())) {
        return false;
    }
    YlCoroutine* coroutine = coroAt(handle.index())->coroutine;
    // A coroutine that has not had its first resume is not dead either, so it counts as running.
    return coroutine && ylCoroutine_status(coroutine) != YL_COROUTINE_DEAD;
}

// Gives up control between checks, so it must be called from inside a coroutine. An empty handle
// or one beyond the slots returns at once.
void CoroutineSystem::waitUntilComplete(CoroutineHandle handle) const {
    if (handle.generation() == 0 || handle.index() >= m_coros.slotCount()) {
        return;
    }
    while (isRunning(handle)) {
        ylCoroutine_yield();
    }
}

// The coroutine goes first, because its body runs inside the callable. The slot itself stays
// taken: the caller releases or clears it.
void CoroutineSystem::dispose(const Coro& coro) const {
    ylCoroutine_shut(coro.coroutine);
    if (coro.callable) {
        coro.callable->~Callable();
        ylAllocator_freeSize(m_allocator ? m_allocator : ylMemory_defaultAllocator(), coro.callable,
                             k_callableFreeSize);
    }
}

// Takes the world pointer that tick2 pushes before the first resume; both sides must use the same
// size.
void CoroutineSystem::wrapper(YlCoroutine*, void* callable) {
    entity::World* world = nullptr;
    ylCoroutine_pop(&world, sizeof(world));
    static_cast<Callable*>(callable)->call(*world);
}

void CoroutineSystem::initialize(YlAllocator* allocator) {
    m_allocator = allocator;
    m_coros.reserve(k_reservedCoroutines, &m_allocator);
}

void CoroutineSystem::shutdown() {
    m_coros.dispose(m_allocator);
    // Set up again so that the system can be initialised anew after a shutdown.
    m_coros.init(sizeof(Coro), alignof(Coro));
    m_allocator = nullptr;
}

void CoroutineSystem::awake3(entity::World&) {
    m_ticks = 0;
    m_paused = false;
}

// While paused, nothing is resumed or freed and the tick count stands still.
void CoroutineSystem::tick2(entity::World& world) {
    if (m_paused) {
        return;
    }
    CoroutineHandle finished[k_freedPerStep];
    uint32_t finishedCount = 0;
    entity::World* worldPointer = &world;
    // A body may start coroutines: the slot count is read at every step of the walk.
    for (uint32_t i = 0; i < m_coros.slotCount(); ++i) {
        uint32_t generation = m_coros.generationAt(i);
        if (generation == 0) {
            continue;
        }
        Coro* coro = coroAt(i);
        YlCoroutine* coroutine = coro->coroutine;
        int32_t status = coroutine ? ylCoroutine_status(coroutine) : YL_COROUTINE_DEAD;
        if (status == YL_COROUTINE_DEAD) {
            // Freeing waits until the walk is over. Dead coroutines beyond the limit keep their
            // slots and are found again on the next tick, as is one that finishes during this
            // walk.
            if (finishedCount < k_freedPerStep) {
                finished[finishedCount++] = CoroutineHandle::make(generation, i);
            }
            continue;
        }
        if (status != YL_COROUTINE_SUSPENDED) {
            continue; // running or normal: the caller itself, or one it resumed
        }
        // The next record is far away in its own block: fetch it while this one runs.
        if (i + 1 < m_coros.slotCount() && m_coros.generationAt(i + 1) != 0) {
            if (YlCoroutine* next = coroAt(i + 1)->coroutine) {
                __builtin_prefetch(next->handle);
            }
        }
        // The slot's fields are written before the resume and `coro` is not used after it, as the
        // body may start coroutines and make the slots grow.
        if (coro->firstResume) {
            ylCoroutine_pushCoroutine(coroutine, &worldPointer, sizeof(worldPointer));
            coro->firstResume = false;
            coro->firstTick = m_ticks;
        }
        ylCoroutine_resume(coroutine);
    }
    for (uint32_t k = 0; k < finishedCount; ++k) {
        CoroutineHandle handle = finished[k];
        // Other bodies ran since the handle was noted, so it is checked again before its slot is
        // touched.
        if (!m_coros.isValid(handle.index(), handle.generation())) {
            ylErr_callFatalHandler("", 0, "Invalid handle");
        }
        dispose(*coroAt(handle.index()));
        m_coros.release(handle.index(), handle.generation(), &m_allocator);
    }
    ++m_ticks;
}

// Disposes of each taken slot whatever its status, so suspended bodies are not resumed to their
// end.
void CoroutineSystem::die(entity::World&) {
    for (uint32_t i = 0; i < m_coros.slotCount(); ++i) {
        if (m_coros.generationAt(i) != 0) {
            dispose(*coroAt(i));
        }
    }
    m_coros.clear();
}

void CoroutineSystem::getDescription(SystemDescription& description) const {
    description.name = "CoroutineSystem";
}

void CoroutineSystem::debugUI(bool* open) {
    if (!*open) {
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(300, 300), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Coroutines", open)) {
        ImGui::Checkbox("Paused", &m_paused);
        ImGui::Text("Active coroutines");
        for (uint32_t i = 0; i < m_coros.slotCount(); ++i) {
            if (m_coros.generationAt(i) == 0) {
                continue;
            }
            const Coro* coro = coroAt(i);
            if (!coro->coroutine) {
                continue;
            }
            // Each popup has the same name, so the slot index is pushed to keep the rows' menus
            // apart.
            ImGui::PushID(int(i));
            // Shows the id, the ticks since the first resume and the status. A coroutine first
            // resumed at tick 40 shows 1 once that step is done.
            ImGui::Text("#%d: %d %d", int(ylCoroutine_id(coro->coroutine)), int(m_ticks - coro->firstTick),
                        int(ylCoroutine_status(coro->coroutine)));
            if (ImGui::BeginPopupContextItem("coroutine")) {
                if (ImGui::MenuItem("Debug break on yield")) {
                    ylCoroutine_breakOnYield(coro->coroutine);
                }
                ImGui::EndPopup();
            }
            ImGui::PopID();
        }
    }
    // ImGui wants End for each Begin, even when Begin returns false, so it stands outside the if.
    ImGui::End();
}

} // namespace yorla
