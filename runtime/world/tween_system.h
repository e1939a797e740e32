// The tweens of a world, owned by handle: stepped once per frame with the
// world's frame delta, and freed during the fixed steps once they are finished,
// stopped or removed. Callbacks may be any function object; the system keeps
// it in a Callable from its allocator and frees it with its tween. Main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "world/system.h"
#include "world/tween.h"
#include "yl_core/dynarray.h"
#include "yl_core/handle.h"

namespace yorla {

// Slot index in the low 16 bits, generation (1 to 65535, then 1 again) above.
typedef HandleT<unsigned int, 16, 16, TagTweenHandle> TweenHandle;

class TweenSystem : public entity::DefaultSystem {
public:
    class Callable {
    public:
        virtual void call(TweenEvent event) = 0;
        virtual ~Callable() = default;
    };

    template <class F> class CallableFunctor : public Callable {
    public:
        explicit CallableFunctor(F f) : function(std::move(f)) {}
        void call(TweenEvent event) override { function(event); }

        F function;
    };

    TweenSystem();
    // Frees the lists and the slots; callables of tweens still held are not freed (die frees them).
    ~TweenSystem() override;
    TweenSystem(const TweenSystem&) = delete;
    TweenSystem& operator=(const TweenSystem&) = delete;

    // Copies the tween into a free slot under a new handle. It is stepped from the
    // first frame after the next tick2.
    TweenHandle addTween(const Tween& tween);
    // The same for each in order; the first handle, or the null handle for none.
    TweenHandle addTweens(std::span<const Tween> tweens);
    // The tween is freed at the next tick2 and stepped until then. Stale handles are ignored.
    void removeTween(TweenHandle handle);
    // Whether the handle names a slot not yet freed; a finished tween stays
    // active until the next tick2.
    bool isTweenActive(TweenHandle handle) const;

    // Calls `function(TweenEvent)` on the tween's events. The function object is
    // moved into a Callable from the system's allocator; a callable set before
    // on the same tween is freed. A stale handle is fatal: "Invalid handle".
    template <class F> void setCallback(TweenHandle handle, F&& function) {
        typedef CallableFunctor<std::decay_t<F>> Functor;
        void* block = ylAllocator_alloc(callableAllocator(), sizeof(Functor), alignof(Functor));
        implSetCallback(handle, new (block) Functor(std::forward<F>(function)));
    }
    void implSetCallback(TweenHandle handle, Callable* callable);
    // The tween callback of every callable: calls it with the event.
    static void implCallback(TweenEvent event, Tween* tween);

    // The allocator of the callables, the slots and the new list (null: the
    // default one); before any tween is added.
    void initialize(YlAllocator* allocator) override;
    // Frees the new list and the slots.
    void shutdown() override;
    // Queues the inactive tweens not added since the last tick2, then frees the queued ones.
    void tick2(entity::World& world) override;
    // Steps, in slot order, the active tweens not added since the last tick2.
    void frame2(entity::World& world) override;
    // Frees every tween and its callable.
    void die(entity::World& world) override;
    void getDescription(SystemDescription& description) const override;

    uint32_t slotCount() const { return m_tweens.slotCount(); }

private:
    Tween* slot(uint32_t index) const { return static_cast<Tween*>(m_tweens.items.get(index)); }
    TweenHandle handleAt(uint32_t index) const;
    bool isNew(TweenHandle handle) const;
    YlAllocator* callableAllocator();
    void freeCallable(Tween& tween);
    void collectGarbage();

    HandleArrayImpl m_tweens;
    DynArray<TweenHandle> m_new;     // added since the last tick2
    DynArray<TweenHandle> m_garbage; // to free at the next collection
    YlAllocator* m_allocator = nullptr;
};

} // namespace yorla
