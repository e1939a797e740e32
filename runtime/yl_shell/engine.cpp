/*
 * Opens the engine's services into the global engine_parts and closes them from there. The display
 * comes first, because its plumbing type shapes the window flags and it creates both the window
 * and the graphics device. The input dispatcher is then built in memory from the allocator
 * recorded in the same global, which engine_shut uses again to give that memory back.
 */
#include "yl_shell/engine.h"

#include <cstring>
#include <new>

#include "input/input_dispatcher.h"
#include "yl_graphics/display.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/display_factory.h"

namespace yorla {

EngineParts engine_parts{};

bool engine_open(const char* title) {
    EngineDesc desc{};
    desc.title = title;
    desc.createGraphics = true;
    desc.createInput = true;
    return engine_open(desc);
}

bool engine_open(const EngineDesc& desc) {
    // Clears what an earlier open left without releasing it, so engine_shut belongs between two
    // opens.
    engine_parts = EngineParts{};
    engine_parts.title = desc.title;
    engine_parts.allocator = desc.allocator ? desc.allocator : ylMemory_defaultAllocator();

    Display* display = display_createDisplay(GraphicsPlumbingType::Metal);
    engine_parts.display = display;

    WindowFlags flags;
    display_setupWindowFlags(&flags, display->plumbingType);
    flags.debug = desc.debug ? 1 : 0;
    flags.debugSetting = desc.debug ? 1 : 0;
    // Comes after the debug lines so that it wins: with debug and validate both set, debug and
    // validate end as 1 and debugSetting as 0.
    if (desc.validate) {
        flags.validate = 1;
        flags.debugSetting = 0;
    }
    DisplayWindow* window = display->createWindow(display_getBestDisplayMode(*display), flags);
    bool result = window != nullptr;
    if (desc.createGraphics) {
        engine_parts.graphics = display->createGraphics();
        result = engine_parts.graphics != nullptr;
    }
    if (desc.createInput) {
        void* block =
            ylAllocator_alloc(engine_parts.allocator, sizeof(InputDispatcher), alignof(InputDispatcher));
        InputDispatcher* dispatcher = new (block) InputDispatcher(engine_parts.allocator);
        engine_parts.inputDispatcher = dispatcher;
        result = dispatcher->initInput(input_createPlumbing(desc.inputConfig)).ok();
    }
    return result;
}

void engine_shut() {
    display_destroyDisplay(engine_parts.display);
    engine_parts.display = nullptr;
    engine_parts.graphics = nullptr;
    // Opened without input there is nothing to shut.
    InputDispatcher* dispatcher = engine_parts.inputDispatcher;
    if (!dispatcher) {
        return;
    }
    // Fetched first, because the plumbing is destroyed separately, after the dispatcher has shut
    // its input.
    InputPlumbing* plumbing = dispatcher->plumbing();
    dispatcher->shutInput();
    input_destroyPlumbing(plumbing);
    // Placement new built the object, so its destructor is called by hand before the block is
    // freed.
    dispatcher->~InputDispatcher();
    ylAllocator_freeSize(engine_parts.allocator, dispatcher, sizeof(InputDispatcher));
    engine_parts.inputDispatcher = nullptr;
}

} // namespace yorla
