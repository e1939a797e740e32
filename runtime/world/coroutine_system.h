// Script-like code run as coroutines inside a world: a coroutine starts at the
// next fixed step, is resumed once per step while it waits, and is freed in
// the step after it ends. Bodies may be any function object; the system keeps
// it in a Callable from its allocator. World thread only.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "world/system.h"
#include "yl_core/handle.h"

struct YlCoroutine;

namespace yorla {

// Slot index in the low 16 bits, generation (1 to 65535, then 1 again) above.
typedef HandleT<unsigned int, 16, 16, HandleTagCoroutine> CoroutineHandle;

class CoroutineSystem : public entity::DefaultSystem {
public:
    static constexpr size_t k_stackSize = 65536;
    static constexpr uint32_t k_freedPerStep = 16;

    class Callable {
    public:
        virtual void call(entity::World& world) = 0;
        virtual ~Callable() = default;
    };

    // Wraps a function object, or a plain function void(World&).
    template <class F> class CallableFunctor : public Callable {
    public:
        explicit CallableFunctor(F f) : function(std::move(f)) {}
        void call(entity::World& world) override { function(world); }

        F function;
    };

    struct Coro {
        YlCoroutine* coroutine;
        Callable* callable; // owned
        uint32_t firstTick; // the tick counter at the first resume
        bool firstResume;
    };

    CoroutineSystem();
    // Frees the slots; coroutines still held are not disposed (die does that).
    ~CoroutineSystem() override;
    CoroutineSystem(const CoroutineSystem&) = delete;
    CoroutineSystem& operator=(const CoroutineSystem&) = delete;

    // Runs `function(World&)` as a coroutine from the next tick2 on. The function
    // object is moved into a Callable from the system's allocator.
    template <class F> CoroutineHandle startCoroutine(F&& function) {
        typedef CallableFunctor<std::decay_t<F>> Functor;
        void* block = ylAllocator_alloc(callableAllocator(), sizeof(Functor), alignof(Functor));
        return implStartCoroutine(new (block) Functor(std::forward<F>(function)));
    }
    // Takes ownership of the callable. With the runtime's pool exhausted the
    // program stops: "Out of coroutine objects in pool".
    CoroutineHandle implStartCoroutine(Callable* callable);
    // Live handle whose coroutine exists and has not ended.
    bool isRunning(CoroutineHandle handle) const;
    // From inside another coroutine: yields until the handle's coroutine has
    // ended or been freed. Returns at once for a null or out-of-range handle.
    void waitUntilComplete(CoroutineHandle handle) const;
    // Returns the runtime coroutine to its pool and frees the callable.
    void dispose(const Coro& coro) const;
    // The body of every coroutine: pops the world pointer, calls the callable.
    static void wrapper(YlCoroutine* coroutine, void* callable);
    // The window "Coroutines", while *open is set; needs a current ImGui frame.
    void debugUI(bool* open);

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }
    uint32_t tickCount() const { return m_ticks; }
    uint32_t liveCount() const { return m_coros.liveCount(); }

    // The allocator of the callables and the slots (null: the default one).
    void initialize(YlAllocator* allocator) override;
    void shutdown() override;
    void awake3(entity::World& world) override;
    // Resumes the suspended coroutines in slot order; frees up to 16 ended ones.
    void tick2(entity::World& world) override;
    // Disposes every coroutine without resuming it.
    void die(entity::World& world) override;
    void getDescription(SystemDescription& description) const override;

private:
    YlAllocator* callableAllocator();
    Coro* coroAt(uint32_t index) const { return static_cast<Coro*>(m_coros.items.get(index)); }

    HandleArrayImpl m_coros;
    YlAllocator* m_allocator = nullptr;
    uint32_t m_ticks = 0;
    bool m_paused = false;
};

} // namespace yorla
