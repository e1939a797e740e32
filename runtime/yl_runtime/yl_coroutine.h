// Stackful coroutines from a fixed pool of 1024 objects. Each coroutine owns
// one block holding its context, a 1024-byte LIFO data storage and its stack.
// Coroutines are created, resumed and destroyed on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/context/fiber.hpp>

struct YlCoroutine;

// The body; when it returns the coroutine is dead.
typedef void (*YlCoroutineFunction)(YlCoroutine* coroutine, void* userData);

struct YlCoroutine {
    void* handle; // the coroutine record; links to the next free object while pooled
    YlCoroutineFunction function;
    void* userData;
    int32_t id; // 1 for the first coroutine ever created; never reused
};

enum YlCoroutineState : int32_t {
    YL_COROUTINE_DEAD = 0,
    YL_COROUTINE_NORMAL = 1, // resumed another coroutine and waits for it
    YL_COROUTINE_RUNNING = 2,
    YL_COROUTINE_SUSPENDED = 3,
};

constexpr uint32_t k_coroutinePoolSize = 1024;
constexpr size_t k_coroutineStorageSize = 1024;
constexpr size_t k_coroutineDefaultStack = 57344; // for a stack size of 0
constexpr size_t k_coroutineMinStack = 32768;
constexpr size_t k_coroutineBlockOverhead = 1520; // record, context and data storage beside the stack

// Every coroutine stack starts with a frame whose return address is this
// value; stack walks stop there.
constexpr uint64_t k_coroutineStackBaseMarker = 0xDEADDEADDEADDEADull;

// The contexts a coroutine switches between, kept in its record.
// The switch itself is inlined into callers: a call that returns on the other
// side of a switch always returns where the branch predictor does not expect.
struct YlCoroutineContexts {
    boost::context::fiber context; // the coroutine's own, while it does not run
    boost::context::fiber caller;  // whoever resumed it, while it runs
};

// The checked halves of a resume or yield; not for direct use. They return the
// contexts to switch with, or null when they made the switch themselves (with
// sanitizer bookkeeping on both sides) and control is back.
YlCoroutineContexts* ylCoroutine_beginResume(YlCoroutine* coroutine);
YlCoroutineContexts* ylCoroutine_beginYield();
YlCoroutineContexts* ylCoroutine_beginYieldCoroutine(YlCoroutine* coroutine);

YlCoroutine* ylCoroutine_init(YlCoroutineFunction function, void* userData, size_t stackSize);
void ylCoroutine_shut(YlCoroutine* coroutine);

inline void ylCoroutine_resume(YlCoroutine* coroutine) {
    if (YlCoroutineContexts* contexts = ylCoroutine_beginResume(coroutine)) {
        contexts->context = std::move(contexts->context).resume();
    }
}

inline void ylCoroutine_yield() {
    if (YlCoroutineContexts* contexts = ylCoroutine_beginYield()) {
        contexts->caller = std::move(contexts->caller).resume();
    }
}

inline void ylCoroutine_yieldCoroutine(YlCoroutine* coroutine) {
    if (YlCoroutineContexts* contexts = ylCoroutine_beginYieldCoroutine(coroutine)) {
        contexts->caller = std::move(contexts->caller).resume();
    }
}

// Move bytes into and out of the running coroutine's storage (last in, first out).
bool ylCoroutine_push(const void* data, size_t size);
bool ylCoroutine_pop(void* data, size_t size);
bool ylCoroutine_pushCoroutine(YlCoroutine* coroutine, const void* data, size_t size);
bool ylCoroutine_popCoroutine(YlCoroutine* coroutine, void* data, size_t size);

size_t ylCoroutine_dataAvailable(YlCoroutine* coroutine);
int32_t ylCoroutine_status(YlCoroutine* coroutine);
int32_t ylCoroutine_id(YlCoroutine* coroutine);
void ylCoroutine_breakOnYield(YlCoroutine* coroutine);
