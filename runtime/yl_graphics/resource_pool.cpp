/*
 * Finds the slot pool for a resource type and reads a record's state through the header at its
 * start, stopping the program on a bad type or index.
 */
#include "yl_graphics/resource_pool.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

void graphicsPool_exhausted(GraphicsResourceType type) {
    static const char* const k_messages[k_graphicsResourceTypeCount] = {
        "Buffer pool exhausted",        "Render context pool exhausted", "Pipeline pool exhausted",
        "Render buffer pool exhausted", "Shader pool exhausted",         "Texture pool exhausted",
    };
    ylErr_callFatalHandlerUnformatted("", 0, k_messages[graphicsPool_index(type)]);
}

uint32_t graphicsPool_index(GraphicsResourceType type) {
    // Type 0 wraps to 0xFFFFFFFF here, so the one comparison below rejects both 0 and 7.
    uint32_t index = static_cast<uint32_t>(type) - 1;
    if (index >= k_graphicsResourceTypeCount) {
        ylAssert_terminate();
    }
    return index;
}

GraphicsResourceState graphicsPool_state(const HandleArrayImpl& pool, uint32_t handle) {
    if (handle == 0) {
        return GraphicsResourceState::NotCreated;
    }
    // Handle 0x00030005 reads slot 5; the 3 above it is ignored.
    uint32_t index = handle & 0xFFFF;
    array_fatalBoundsCheck(index, pool.slotCount());
    auto header = static_cast<const GraphicsResourceHeader*>(pool.items.get(index));
    return static_cast<GraphicsResourceState>(header->state);
}

} // namespace yorla
