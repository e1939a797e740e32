// A dispatcher with a mapper registered and the mapper's clock under the test's control.
#pragma once

#include <initializer_list>

#include "gesture_test_support.h"
#include "input/input_dispatcher.h"
#include "input/input_mapper.h"
#include "input/input_mapper_internal.h"

namespace yorla {

struct MapperRig {
    static inline int64_t s_now = 0;
    static int64_t clock() { return s_now; }

    InputDispatcher dispatcher;
    InputMapper mapper{nullptr};

    MapperRig() {
        inputMapper_setClock(clock);
        dispatcher.addInputHandler(&mapper);
    }
    ~MapperRig() {
        dispatcher.removeInputHandler(&mapper);
        inputMapper_setClock(nullptr);
    }
    // Raises the events, then maps them as the frame at `ms`.
    template <class Events> void frame(int64_t ms, const Events& events) {
        for (const InputEvent& event : events) {
            dispatcher.raiseInputEvent(event);
        }
        frame(ms);
    }
    void frame(int64_t ms, std::initializer_list<InputEvent> events) {
        frame<std::initializer_list<InputEvent>>(ms, events);
    }
    void frame(int64_t ms) {
        s_now = ticksAt(ms);
        mapper.mapInputEvents();
    }
};

} // namespace yorla
