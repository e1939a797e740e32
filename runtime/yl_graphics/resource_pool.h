// The generation-checked slot pools a back end keeps its resource records in,
// one per resource type. A record's handle holds its slot index in the low
// 16 bits and the kind's generation (1..65535, then 1 again) in the high 16;
// a pool holds at most 65536 slots. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "yl_core/handle.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/graphics_plumbing_types.h"

namespace yorla {

// Every pooled record begins with this, as a member named `header`, so that
// states can be read without knowing the rest of the record.
struct GraphicsResourceHeader {
    uint32_t handle;
    uint32_t reserved;
    uint32_t state; // a GraphicsResourceState
};

// The handle types of the six kinds. A pool's Types record derives from this
// and names its record types Buffer, RenderContext, Pipeline, RenderBuffer,
// Shader and Texture; it may name other handle types (with tags of their own,
// so that their generations are counted apart).
struct GraphicsResourceHandles {
    using BufferHandle = yorla::BufferHandle;
    using RenderContextHandle = yorla::RenderContextHandle;
    using PipelineHandle = yorla::PipelineHandle;
    using RenderBufferHandle = yorla::RenderBufferHandle;
    using ShaderHandle = yorla::ShaderHandle;
    using TextureHandle = yorla::TextureHandle;
};

// The record and handle types of one kind, picked by the kind's position.
template <class Types, GraphicsResourceType Kind> struct GraphicsResourceKind {
    static constexpr size_t k_position = static_cast<size_t>(Kind) - 1;
    using Record =
        std::tuple_element_t<k_position, std::tuple<typename Types::Buffer, typename Types::RenderContext,
                                                    typename Types::Pipeline, typename Types::RenderBuffer,
                                                    typename Types::Shader, typename Types::Texture>>;
    using Handle =
        std::tuple_element_t<k_position,
                             std::tuple<typename Types::BufferHandle, typename Types::RenderContextHandle,
                                        typename Types::PipelineHandle, typename Types::RenderBufferHandle,
                                        typename Types::ShaderHandle, typename Types::TextureHandle>>;
};

inline constexpr uint32_t k_graphicsPoolSlotLimit = 65536;

// Stops the program with the kind's "... pool exhausted" message.
[[noreturn]] void graphicsPool_exhausted(GraphicsResourceType type);
// The pool of a type 1..6; any other type stops the program (assertion).
uint32_t graphicsPool_index(GraphicsResourceType type);
// The state of the record at the handle's index, NotCreated for handle 0. The
// generation is not compared: callers pass handles they still own. An index
// outside the pool stops the program ("Array index out of bounds").
GraphicsResourceState graphicsPool_state(const HandleArrayImpl& pool, uint32_t handle);

template <class Types> class GraphicsResourcePool {
public:
    template <GraphicsResourceType Kind> using Record = typename GraphicsResourceKind<Types, Kind>::Record;
    template <GraphicsResourceType Kind> using Handle = typename GraphicsResourceKind<Types, Kind>::Handle;

    // In type order: buffers, render contexts, pipelines, render buffers,
    // shaders, textures.
    HandleArrayImpl pools[k_graphicsResourceTypeCount];
    YlAllocator* allocator = nullptr; // null: the default one, stored at the first growth

    GraphicsResourcePool() {
        setUp<GraphicsResourceType::Buffer>();
        setUp<GraphicsResourceType::RenderContext>();
        setUp<GraphicsResourceType::Pipeline>();
        setUp<GraphicsResourceType::RenderBuffer>();
        setUp<GraphicsResourceType::Shader>();
        setUp<GraphicsResourceType::Texture>();
    }
    ~GraphicsResourcePool() { dispose(); }
    GraphicsResourcePool(const GraphicsResourcePool&) = delete;
    GraphicsResourcePool& operator=(const GraphicsResourcePool&) = delete;

    // Takes the config's allocator and reserves its capacities; pools still
    // grow past them.
    void init(const GraphicsConfig& config) {
        allocator = config.allocator;
        const int32_t capacities[k_graphicsResourceTypeCount] = {
            config.numBuffers,       config.numContexts, config.numPipelines,
            config.numRenderBuffers, config.numShaders,  config.numTextures,
        };
        for (int i = 0; i < k_graphicsResourceTypeCount; ++i) {
            if (capacities[i] > 0) {
                pools[i].reserve(static_cast<uint32_t>(capacities[i]), &allocator);
            }
        }
    }

    // Logs the records still live in each pool, last type first, and frees the storage.
    void dispose() {
        for (int i = k_graphicsResourceTypeCount - 1; i >= 0; --i) {
            pools[i].dispose(allocator);
        }
    }

    HandleArrayImpl& pool(GraphicsResourceType type) { return pools[graphicsPool_index(type)]; }
    const HandleArrayImpl& pool(GraphicsResourceType type) const { return pools[graphicsPool_index(type)]; }

    // A cleared record in a new or freed slot, its header holding the new
    // handle and state NotCreated. The caller fills it and sets the state.
    // With every one of the 65536 slots live, the kind's "pool exhausted" is fatal.
    template <GraphicsResourceType Kind> Handle<Kind> create(Record<Kind>** record) {
        HandleArrayImpl& slots = pools[uint32_t(Kind) - 1];
        if (slots.freeIndices.count == 0 && slots.slotCount() >= k_graphicsPoolSlotLimit) {
            graphicsPool_exhausted(Kind);
        }
        uint32_t index = slots.acquire(&allocator, k_graphicsPoolSlotLimit);
        Handle<Kind> handle;
        handle_setIndex(handle, static_cast<int>(index));
        static_cast<uint32_t*>(slots.generations.data)[index] = handle.generation();
        Record<Kind>* item = static_cast<Record<Kind>*>(slots.items.get(index));
        memset(static_cast<void*>(item), 0, sizeof(Record<Kind>));
        item->header.handle = static_cast<uint32_t>(handle.value);
        item->header.state = static_cast<uint32_t>(GraphicsResourceState::NotCreated);
        *record = item;
        return handle;
    }

    // Frees the handle's slot: its generation becomes 0, so every handle to it
    // fails `lookup`. The handle is not tested: pass one that is live.
    template <GraphicsResourceType Kind> void release(Handle<Kind> handle) {
        pools[uint32_t(Kind) - 1].release(handle.index(), handle.generation(), &allocator);
    }

    // The record of a live handle: generation not 0, index inside the pool and
    // the slot's generation equal; else null.
    template <GraphicsResourceType Kind> Record<Kind>* lookup(Handle<Kind> handle) const {
        const HandleArrayImpl& slots = pools[uint32_t(Kind) - 1];
        uint32_t index = handle.index();
        if (handle.generation() == 0 || index >= slots.slotCount() ||
            slots.generationAt(index) != handle.generation()) {
            return nullptr;
        }
        return static_cast<Record<Kind>*>(slots.items.get(index));
    }

    // The record at the handle's index, without any test.
    template <GraphicsResourceType Kind> Record<Kind>& at(Handle<Kind> handle) const {
        return *static_cast<Record<Kind>*>(pools[uint32_t(Kind) - 1].items.get(handle.index()));
    }

    // NotCreated for handle 0, else the record's state (see graphicsPool_state).
    GraphicsResourceState getResourceState(GraphicsResourceType type, uint32_t handle) const {
        return graphicsPool_state(pool(type), handle);
    }

    // One state per handle: byteSize / 4 handles of the type's kind.
    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const {
        const HandleArrayImpl& slots = pool(type);
        const uint8_t* bytes = static_cast<const uint8_t*>(handles);
        for (uint64_t i = 0; i < byteSize / sizeof(uint32_t); ++i) {
            uint32_t handle;
            memcpy(&handle, bytes + i * sizeof(uint32_t), sizeof(handle));
            states[i] = graphicsPool_state(slots, handle);
        }
    }

private:
    template <GraphicsResourceType Kind> void setUp() {
        using R = Record<Kind>;
        static_assert(std::is_trivially_copyable_v<R>, "pool records are moved as bytes");
        static_assert(std::is_standard_layout_v<R> && offsetof(R, header) == 0,
                      "a pool record begins with its GraphicsResourceHeader");
        static_assert(std::is_same_v<decltype(R::header), GraphicsResourceHeader>);
        static_assert(sizeof(R) <= UINT16_MAX && alignof(R) <= UINT16_MAX);
        pools[uint32_t(Kind) - 1].init(sizeof(R), alignof(R));
    }
};

} // namespace yorla
