// Device start and shut-down, the caps, the frame cycle, uniforms, buffers and
// the object table.
#include "yl_metal/metalbackend.h"

#include <algorithm>
#include <cstring>

#include "yl_graphics/window_flags.h"
#include "metal/mtl_present_count.h"
#include "yl_metal/metalbackend_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// These globals belong to the process, not to one MetalBackEnd: init() fills the device,
// semaphore, queue and uniform buffers, and shutdown() empties them. A second back end started
// alongside would overwrite the first one's.
mtl::Ref<mtl::Device> ylMetal_device;
mtl::Ref<mtl::Semaphore> ylMetal_semaphore;
mtl::Ref<mtl::CommandQueue> ylMetal_commandQueue;
// One buffer per frame in flight. commitFrame() flips uniformBufferIndex, and the semaphore's two
// counts keep the CPU from writing a buffer that the GPU may still read.
mtl::Ref<mtl::Buffer> ylMetal_uniformBuffers[2];
// Non-null exactly while a frame is open: openFrame() sets it, commitFrame() and shutdown() clear
// it.
mtl::Ref<mtl::CommandBuffer> ylMetal_commandBuffer;
mtl::Ref<mtl::RenderCommandEncoder> ylMetal_commandEncoder;

// caps.deviceName points into this array, so the text has to outlive metal_queryCaps().
static char ylMetal_deviceName[32];

// A frame's uniform buffer starts at this size (or the configured size when
// that is smaller) and grows on demand: most frames need a few kilobytes, and
// every page of a new buffer costs a fault on first write, in the driver and
// here, before the first frame.
constexpr uint64_t k_firstUniformBufferBytes = 64 << 10;

static void metal_logLayerMessage(YlPlatformLogLevel level, const char* text, void*) {
    YlLogLevel to = level == YlPlatformLogLevel::error     ? YL_LOG_ERROR
                    : level == YlPlatformLogLevel::warning ? YL_LOG_WARNING
                                                           : YL_LOG_INFO;
    // The text goes through "%s" so that a percent sign in a layer message is not taken as a
    // format directive.
    ylLog_formatTrace(0, to, k_metalLogSource, 0, "%s", text);
}

// ---------------------------------------------------------------- object table

void YlMetalIDPool::init(const GraphicsConfig& config) {
    allocator = config.allocator ? config.allocator : ylMemory_defaultAllocator();
    // The sum is taken in 64 bits so that large counts do not overflow before the cast. For 10
    // buffers, 4 pipelines, no extras, 3 shaders and 8 textures it gives 2 * (20 + 8 + 0 + 12 +
    // 40) = 160.
    int64_t n = 2 * (2 * int64_t(config.numBuffers) + 2 * int64_t(config.numPipelines) +
                     int64_t(config.numExtraObjects) + 4 * int64_t(config.numShaders) +
                     5 * int64_t(config.numTextures));
    // At least 2, because slot 0 is reserved and the table needs one slot to hand out.
    capacity = int32_t(n < 2 ? 2 : n);
    objects.assign(size_t(capacity), nullptr);
    freeSlots = static_cast<int32_t*>(ylAllocator_alloc(allocator, sizeof(int32_t) * uint64_t(capacity), 4));
    numFree = 0;
    // Pushed from high to low so that low slots pop first: with capacity 4 the stack holds 3, 2, 1
    // and the first allocation gets 1. Slot 0 is left out because records use it for "no object".
    for (int32_t slot = capacity - 1; slot >= 1; --slot) {
        freeSlots[numFree++] = slot;
    }
    // A ring in which head == tail means empty. At most capacity - 1 slots can await release, as
    // slot 0 never enters, so a ring of capacity entries cannot fill up and look empty, provided
    // no slot is released twice.
    releases = static_cast<Release*>(ylAllocator_alloc(allocator, sizeof(Release) * uint64_t(capacity), 4));
    memset(releases, 0, sizeof(Release) * size_t(capacity));
    releaseHead = 0;
    releaseTail = 0;
}

// Doubles the table; the release ring keeps its entries in frame order.
void YlMetalIDPool::grow() {
    int32_t newCapacity = capacity * 2;
    objects.resize(size_t(newCapacity));
    int32_t* newFree =
        static_cast<int32_t*>(ylAllocator_alloc(allocator, sizeof(int32_t) * uint64_t(newCapacity), 4));
    memcpy(newFree, freeSlots, sizeof(int32_t) * size_t(numFree));
    // Only the new half is added, again from high to low: growing from 4 to 8 pushes 7, 6, 5, 4,
    // so slot 4 is next.
    for (int32_t slot = newCapacity - 1; slot >= capacity; --slot) {
        newFree[numFree++] = slot;
    }
    Release* newReleases =
        static_cast<Release*>(ylAllocator_alloc(allocator, sizeof(Release) * uint64_t(newCapacity), 4));
    memset(newReleases, 0, sizeof(Release) * size_t(newCapacity));
    int32_t count = 0;
    // Unrolls the ring to start at index 0, wrapping at the old capacity. With capacity 4, tail 3
    // and head 1, entries 3 and 0 move to 0 and 1, and the head becomes 2.
    for (int32_t i = releaseTail; i != releaseHead; i = (i + 1) % capacity) {
        newReleases[count++] = releases[i];
    }
    // The sized frees need the byte counts used at allocation, so capacity must keep its old value
    // until both arrays are gone.
    ylAllocator_freeSize(allocator, freeSlots, sizeof(int32_t) * uint64_t(capacity));
    ylAllocator_freeSize(allocator, releases, sizeof(Release) * uint64_t(capacity));
    freeSlots = newFree;
    releases = newReleases;
    releaseTail = 0;
    releaseHead = count;
    capacity = newCapacity;
}

int32_t YlMetalIDPool::allocateSlot() {
    if (numFree == 0) {
        grow();
    }
    return freeSlots[--numFree];
}

// The slot must be out of use and not already on the stack; pushing it twice would give two
// objects the same slot number.
void YlMetalIDPool::freeSlot(int32_t slot) {
    freeSlots[numFree++] = slot;
}

int32_t YlMetalIDPool::addResource(mtl::Ref<mtl::Object> object) {
    if (!object) {
        return 0;
    }
    int32_t slot = allocateSlot();
    objects[size_t(slot)] = std::move(object);
    return slot;
}

void YlMetalIDPool::releaseResource(uint32_t frame, int32_t slot) {
    if (slot == 0) {
        return;
    }
    // The object outlives the frames that may use it, which matters because frame command buffers
    // do not retain what they reference. A release in frame 5 is tagged 8; by the commit of frame
    // 8, openFrame() has waited until at most frame 7 is still running. The frame number never
    // falls between calls, so the ring stays sorted by due frame.
    releases[releaseHead] = Release{frame + 3, slot};
    releaseHead = (releaseHead + 1) % capacity;
}

void YlMetalIDPool::collectGarbage(uint32_t frame) {
    // Stopping at the first entry not yet due is enough, since entries are queued in order of
    // their due frame.
    while (releaseTail != releaseHead && releases[releaseTail].frame <= frame) {
        int32_t slot = releases[releaseTail].slot;
        // Drops the table's reference before the slot goes back on the stack, where the next
        // addResource() may take it.
        objects[size_t(slot)] = nullptr;
        freeSlot(slot);
        releases[releaseTail] = Release{0, 0};
        releaseTail = (releaseTail + 1) % capacity;
    }
}

void YlMetalIDPool::dispose() {
    // The allocator is null if init() never ran, and then there are no arrays to free.
    if (allocator) {
        ylAllocator_freeSize(allocator, releases, sizeof(Release) * uint64_t(capacity));
        ylAllocator_freeSize(allocator, freeSlots, sizeof(int32_t) * uint64_t(capacity));
    }
    releases = nullptr;
    freeSlots = nullptr;
    objects.clear();
    objects.shrink_to_fit();
    capacity = numFree = releaseHead = releaseTail = 0;
}

// ---------------------------------------------------------------- device

MetalBackEnd::MetalBackEnd() : ownEncoder(std::make_unique<MetalEncoder>()), encoder(ownEncoder.get()) {}

// The device, queue and other globals are not touched here; shutdown() releases them after waiting
// for the GPU.
MetalBackEnd::~MetalBackEnd() {
    samplerCache.clear();
    samplerCache.shrink_to_fit();
    pools.dispose();
}

static void metal_queryCaps(DisplayCaps& caps, const GraphicsConfig& config) {
    // Starts from cleared caps so that nothing from an earlier init() remains.
    caps = DisplayCaps{};
    caps.features = 31;
    caps.plumbingType = GraphicsPlumbingType::Metal;
    caps.gpuVendor = GPUVendor::Unknown;
    ylMetal_deviceName[0] = '\0';
    if (ylMetal_device) {
        metal_copyDeviceName(ylMetal_device->name(), ylMetal_deviceName);
    }
    caps.deviceName = ylMetal_deviceName;
    // Decides both the flags of formats 23 to 27 and the third size limit; without a device it is
    // false.
    bool astc = ylMetal_device && ylMetal_device->supportsFeatureSet(mtl::FeatureSet::iOS_GPUFamily2_v1);
    for (int format = 0; format < k_texelFormatCount; ++format) {
        // Formats that match no branch below keep 0, which reports no support.
        uint8_t flags = 0;
        if (format >= 2 && format <= 8) {
            flags = 0xEF;
        } else if (format == 9) {
            flags = 0x0B;
        } else if (format >= 10 && format <= 12) {
            flags = 0xFD;
        } else if (format >= 23 && format <= 27) {
            flags = astc ? 5 : 0;
        }
        // PVRTC (19-22): the layer makes no such texture, so the caps say none.
        caps.texelFormatFlags[format] = flags;
    }
    caps.sizeLimits[0] = 8192;
    caps.sizeLimits[1] = 2048;
    caps.sizeLimits[2] = astc ? 8 : 4;
    caps.sizeLimits[3] = 8192;
    caps.maxAnisotropy = 16.0f;
    caps.furtherLimits[0] = 8;
    caps.furtherLimits[1] = 0;
    caps.filled = 1;
    const GraphicsDesc* desc = config.graphicsDesc;
    TexelFormat color = desc ? desc->colorFormat : TexelFormat::Undefined;
    TexelFormat depth = desc ? desc->depthFormat : TexelFormat::Undefined;
    caps.backBufferColorFormat = color == TexelFormat::Undefined ? TexelFormat::BGRA32 : color;
    caps.backBufferDepthFormat = depth == TexelFormat::Undefined ? TexelFormat::Depth24Stencil8 : depth;
    const WindowFlags* flags = config.windowFlags;
    // && binds tighter than ?:, so missing window flags give 0. implCreateBuffers() reads this to
    // decide whether to label its buffers.
    caps.debugLabels = flags && (flags->validate || flags->debug) ? 1 : 0;
}

void MetalBackEnd::init(const GraphicsConfig& config) {
    // Installed before the other layer calls so that messages raised during start-up reach the
    // log.
    mtl::setMessageHandler(metal_logLayerMessage, nullptr);
    const GraphicsDesc* desc = config.graphicsDesc;
    ylMetal_device = desc ? static_cast<mtl::Device*>(desc->device) : nullptr;
    if (!ylMetal_device) {
        // Start-up goes on without a device: the tables are still set up, openFrame() returns
        // false for lack of a queue, and created buffers end up Failed.
        ylLog_formatTrace(0, YL_LOG_ERROR, k_metalLogSource, 0, "No graphics device");
    }
    // The count is the number of frames in flight. It must match the number of uniform buffers and
    // the two waits in shutdown().
    ylMetal_semaphore = mtl::Semaphore::make(2);
    renderPassDescriptorCallback = desc ? desc->currentRenderPassDescriptor : nullptr;
    drawableCallback = desc ? desc->currentDrawable : nullptr;

    allocator = config.allocator;
    pools.init(config);

    uniformBufferSize = uint64_t(config.uniformBufferSize);
    uniformBufferCapacity = 0;
    uniformOffset = 0;
    uniformData = nullptr;
    frame = 1;
    targetWidth = targetHeight = 0;
    drawable = nullptr;

    metal_queryCaps(caps, config);
    objects.init(config);
    // A negative count would turn into a huge size_t, so it is taken as 0.
    samplerCache.reserve(size_t(config.numSamplerStates > 0 ? config.numSamplerStates : 0));

    if (ylMetal_device) {
        ylMetal_commandQueue = ylMetal_device->newCommandQueue();
        for (mtl::Ref<mtl::Buffer>& buffer : ylMetal_uniformBuffers) {
            // A configured 1 MiB starts at 64 KiB, a configured 16 KiB at 16 KiB. The capacity
            // member stays 0 until openFrame() reads the buffer's length.
            buffer = ylMetal_device->newBufferWithLength(std::min(uniformBufferSize, k_firstUniformBufferBytes),
                                                         mtl::ResourceOptions::CPUCacheModeWriteCombined);
        }
    }
}

void MetalBackEnd::shutdown() {
    // A frame still open holds one count of the semaphore until it completes:
    // hand it to the GPU, or the waits below never return.
    endPass();
    if (ylMetal_commandBuffer) {
        ylMetal_commandBuffer->commit();
        ylMetal_commandBuffer = nullptr;
    }
    if (ylMetal_semaphore) {
        // Holding both counts proves that both possible frames have completed, since their
        // handlers give the counts back. The two signals then restore the count the semaphore was
        // made with before it is dropped.
        ylMetal_semaphore->wait();
        ylMetal_semaphore->wait();
        ylMetal_semaphore->signal();
        ylMetal_semaphore->signal();
    }
    // Texture uploads run on the device thread after the call that queued
    // them and hold the device until they are done: wait for them, so the
    // device goes with the last reference the caller drops rather than on its
    // own thread while the process may already be exiting.
    if (ylMetal_commandQueue) {
        mtl::Ref<mtl::CommandBuffer> drain = ylMetal_commandQueue->commandBuffer();
        drain->commit();
        drain->waitUntilCompleted();
    }
    // Pending releases are tagged at most frame + 3, so frame + 4 makes every one of them due.
    // This may run only after the waits above, because it drops objects the GPU could have been
    // using.
    objects.collectGarbage(frame + 4);
    objects.dispose();
    samplerCache.clear();
    samplerCache.shrink_to_fit();
    pools.dispose();
    ylMetal_semaphore = nullptr;
    ylMetal_device = nullptr;
    ylMetal_commandQueue = nullptr;
    ylMetal_uniformBuffers[0] = nullptr;
    ylMetal_uniformBuffers[1] = nullptr;
    ylMetal_commandBuffer = nullptr;
    ylMetal_commandEncoder = nullptr;
    encoder->target = nullptr;
    drawable = nullptr;
    inPass = false;
    // Removed last, so that messages from the teardown are still logged.
    mtl::setMessageHandler(nullptr, nullptr);
}

const DisplayCaps* MetalBackEnd::getCaps() {
    return &caps;
}

// Presenting happens in commitFrame; the drawable and the frame semaphore pace the frames.
void MetalBackEnd::present(VSync) {}

// No back end acts on the mode.
void MetalBackEnd::resetPipelineState(RenderPipelineResetMode) {}

void MetalBackEnd::queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                                       GraphicsResourceState* states) const {
    pools.queryResourceStates(type, handles, byteSize, states);
}

// ---------------------------------------------------------------- frames

bool MetalBackEnd::openFrame() {
    if (ylMetal_commandBuffer) {
        return true;
    }
    if (!ylMetal_commandQueue) {
        return false;
    }
    // Blocks while two frames are in flight. Each count taken here is given back once: by the
    // completion handler, or just below if no command buffer could be made.
    ylMetal_semaphore->wait();
    // Unretained means that nothing in the command buffer keeps resources alive. The delayed
    // release in the object table does that instead, and growUniformBuffer() has its own
    // arrangement.
    ylMetal_commandBuffer = ylMetal_commandQueue->commandBufferWithUnretainedReferences();
    if (!ylMetal_commandBuffer) {
        ylMetal_semaphore->signal();
        return false;
    }
    // The handler captures its own reference, so it does not depend on the global still being set
    // when the GPU finishes.
    mtl::Ref<mtl::Semaphore> semaphore = ylMetal_semaphore;
    ylMetal_commandBuffer->addCompletedHandler([semaphore](mtl::CommandBuffer*) { semaphore->signal(); });
    // Picked after the wait: the frame that last used this buffer, two frames back, has completed
    // by now.
    mtl::Buffer* uniforms = ylMetal_uniformBuffers[uniformBufferIndex].get();
    uniformData = uniforms ? static_cast<uint8_t*>(uniforms->contents()) : nullptr;
    uniformBufferCapacity = uniforms ? uniforms->length() : 0;
    return true;
}

void MetalBackEnd::commitFrame() {
    if (!ylMetal_commandBuffer) {
        return;
    }
    if (drawable) {
        // The present has to be scheduled on the command buffer before it is committed.
        ylMetal_commandBuffer->presentDrawable(drawable.get());
        drawable = nullptr;
    }
    ylMetal_commandBuffer->commit();
    // Uses the number of the frame just committed, so it must come before the increment; releases
    // made after this call count towards the next frame.
    objects.collectGarbage(frame);
    uniformBufferIndex ^= 1;
    ++frame;
    uniformOffset = 0;
    // With no data pointer, implApplyUniforms() ignores calls until openFrame() maps the next
    // buffer.
    uniformData = nullptr;
    uniformBufferCapacity = 0;
    ylMetal_commandBuffer = nullptr;
}

// Binds the frame's uniform buffer to the indices the uniform blocks read.
void MetalBackEnd::bindUniformBuffer() {
    mtl::Buffer* uniforms = ylMetal_uniformBuffers[uniformBufferIndex].get();
    for (uint32_t index = 0; index < 8; ++index) {
        encoder->setVertexBuffer(uniforms, 0, index);
        encoder->setFragmentBuffer(uniforms, 0, index);
    }
}

// Replaces the frame's full uniform buffer with one at least twice its size
// (at most the configured size) for the rest of the frame and the frames that
// use this slot later. The uniforms the pass has applied so far move with it,
// so the next draws read what they would have read in the old buffer.
bool MetalBackEnd::growUniformBuffer(uint64_t needed) {
    uint64_t kept = 0;
    for (const auto& stage : boundUniforms) {
        for (const BoundUniforms& bound : stage) {
            // Each block takes its size rounded up to 16 bytes, as when it was written: 20 takes
            // 32, 16 takes 16, and an unused slot takes 0.
            kept += (uint64_t(bound.size) + 15) & ~uint64_t(15);
        }
    }
    // Passing the last test guarantees that the kept blocks and the new one fit together, so the
    // caller can write without checking again. Nothing has changed yet when this returns false.
    if (!ylMetal_device || !ylMetal_commandBuffer || uniformBufferCapacity >= uniformBufferSize ||
        kept + needed > uniformBufferSize) {
        return false;
    }
    // Doubling keeps regrowth rare, and a large request can exceed it: from 65536 bytes with 64
    // kept and 200000 needed, the size is 200064 rather than 131072.
    const uint64_t size = std::min(std::max(uniformBufferCapacity * 2, kept + needed), uniformBufferSize);
    mtl::Ref<mtl::Buffer> grown =
        ylMetal_device->newBufferWithLength(size, mtl::ResourceOptions::CPUCacheModeWriteCombined);
    if (!grown) {
        return false;
    }
    // The draws encoded so far read the old buffer when the GPU runs them.
    mtl::Ref<mtl::Buffer> old = std::move(ylMetal_uniformBuffers[uniformBufferIndex]);
    // The handler has no body because its capture is the point: it holds the old buffer until the
    // command buffer completes, which the command buffer itself does not do.
    ylMetal_commandBuffer->addCompletedHandler([old](mtl::CommandBuffer*) {});
    ylMetal_uniformBuffers[uniformBufferIndex] = grown;
    // Still readable below, since the local reference keeps the old buffer alive.
    uint8_t* const oldData = uniformData;
    uniformData = static_cast<uint8_t*>(grown->contents());
    uniformBufferCapacity = size;
    uniformOffset = 0;
    // This binds all eight indices of both stages at offset 0, so the loop must follow it to
    // restore the offsets of the blocks in use.
    bindUniformBuffer();
    for (uint32_t stage = 0; stage < 2; ++stage) {
        for (uint32_t slot = 0; slot < 8; ++slot) {
            BoundUniforms& bound = boundUniforms[stage][slot];
            if (bound.size != 0) {
                memcpy(uniformData + uniformOffset, oldData + bound.offset, bound.size);
                // The record must follow the move, or a second growth in the same pass would copy
                // from the wrong place.
                bound.offset = uniformOffset;
                if (stage == 0) {
                    encoder->setVertexBufferOffset(uniformOffset, slot);
                } else {
                    encoder->setFragmentBufferOffset(uniformOffset, slot);
                }
                uniformOffset += (uint64_t(bound.size) + 15) & ~uint64_t(15);
            }
        }
    }
    return true;
}

void MetalBackEnd::implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) {
    if (!inPass || !uniformData) {
        return;
    }
    // Growing replaces uniformData and resets uniformOffset, so both are read afresh below. On
    // refusal the slot keeps its earlier offset, and draws go on reading the previous uniforms.
    if (uniformOffset + size > uniformBufferCapacity && !growUniformBuffer(size)) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_metalLogSource, 0, "Uniform buffer full: %u bytes refused",
                          size);
        return;
    }
    memcpy(uniformData + uniformOffset, data, size);
    if (stage == ShaderStageIndex::Vertex) {
        encoder->setVertexBufferOffset(uniformOffset, uint32_t(slot));
    } else {
        encoder->setFragmentBufferOffset(uniformOffset, uint32_t(slot));
    }
    if (slot >= 0 && slot < 8) {
        // Remembered so that growUniformBuffer() can carry the block over. A later call for the
        // same slot replaces the entry, so only the latest block is moved.
        boundUniforms[stage == ShaderStageIndex::Vertex ? 0 : 1][slot] = BoundUniforms{uniformOffset, size};
    }
    // Keeps the next block on a 16-byte boundary: after 20 bytes at offset 32 the next starts at
    // 64. This can pass the capacity by a few bytes, which the check above catches on the next
    // call.
    uniformOffset += (uint64_t(size) + 15) & ~uint64_t(15);
}

void MetalBackEnd::setDebugMarker(const char* text) {
    if (!inPass) {
        return;
    }
    // Text opens a group and null closes the latest one, so calls have to come in pairs within a
    // pass.
    if (text) {
        encoder->pushDebugGroup(text);
    } else {
        encoder->popDebugGroup();
    }
}

// ---------------------------------------------------------------- buffers

void MetalBackEnd::implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) {
    for (uint32_t i = 0; i < count; ++i) {
        const BufferDesc& desc = descs[i];
        YlMetalBuffer* record = nullptr;
        BufferHandle handle = pools.create<GraphicsResourceType::Buffer>(&record);
        record->common.init(desc);
        uint32_t usage = uint32_t(desc.usage);
        if (usage < 1 || usage > 3) {
            ylAssert_terminate();
        }
        mtl::ResourceOptions options = usage == 1 ? mtl::ResourceOptions::CPUCacheModeDefaultCache
                                                  : mtl::ResourceOptions::CPUCacheModeWriteCombined;
        bool complete = ylMetal_device != nullptr;
        // One GPU buffer per copy the common record asks for. After a refusal the loop goes on,
        // the missing copy is stored as slot 0, and the whole buffer is marked Failed.
        for (uint32_t slot = 0; slot < record->common.numSlots && ylMetal_device; ++slot) {
            mtl::Ref<mtl::Buffer> buffer =
                usage == 1 && desc.data ? ylMetal_device->newBufferWithBytes(desc.data, desc.size, options)
                                        : ylMetal_device->newBufferWithLength(desc.size, options);
            if (buffer && caps.debugLabels && desc.label) {
                buffer->setLabel(desc.label);
            }
            complete = complete && buffer;
            record->objects[slot] = objects.addResource(std::move(buffer));
        }
        // A buffer the layer refused is a failure, not a ready buffer without storage.
        record->header.state =
            uint32_t(complete ? GraphicsResourceState::Ready : GraphicsResourceState::Failed);
        handles[i] = handle;
    }
}

void MetalBackEnd::implDestroyBuffers(const BufferHandle* handles, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        YlMetalBuffer& record = pools.at<GraphicsResourceType::Buffer>(handles[i]);
        for (int32_t& slot : record.objects) {
            objects.releaseResource(frame, slot);
            // The table will hand this slot number out again, so the record must not keep it.
            slot = 0;
        }
        pools.release<GraphicsResourceType::Buffer>(handles[i]);
    }
}

static mtl::Buffer* metal_bufferAt(const YlMetalIDPool& objects, const YlMetalBuffer& record, uint32_t slot) {
    return static_cast<mtl::Buffer*>(objects.get(record.objects[slot]));
}

void MetalBackEnd::implUpdateBuffer(BufferHandle handle, const void* data, uint32_t size) {
    YlMetalBuffer& record = pools.at<GraphicsResourceType::Buffer>(handle);
    // Refused before the copy is switched, so the earlier contents stay current.
    if (size > record.common.size) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_metalLogSource, 0,
                          "Buffer update of %u bytes exceeds the buffer", size);
        return;
    }
    uint32_t slot = record.common.nextSlot();
    record.common.lastUpdateFrame = frame;
    // Null when this copy was never created; the data is then dropped without an entry in the log.
    if (mtl::Buffer* buffer = metal_bufferAt(objects, record, slot)) {
        memcpy(buffer->contents(), data, size);
    }
}

uint64_t MetalBackEnd::implAppendBuffer(BufferHandle handle, const void* data, uint32_t size) {
    YlMetalBuffer* record = pools.lookup<GraphicsResourceType::Buffer>(handle);
    if (!record) {
        return 0;
    }
    uint32_t offset = 0;
    // The first append of a frame moves to the next copy and starts at 0; later ones continue in
    // the same copy at a multiple of 4. After 10 bytes at offset 0, the next append lands at (10 +
    // 3) & ~3 = 12.
    if (record->common.lastAppendFrame == frame) {
        offset = (record->common.appendOffset + 3) & ~3u;
    } else {
        record->common.appendOffset = 0;
        record->common.nextSlot();
    }
    record->common.lastAppendFrame = frame;
    // Added in 64 bits so that a huge size cannot wrap and pass. A refused append still returns
    // its offset but leaves appendOffset alone, so a smaller one may fit later in the frame.
    if (uint64_t(offset) + size > record->common.size) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_metalLogSource, 0, "Append of %u bytes exceeds the buffer",
                          size);
        return offset;
    }
    if (mtl::Buffer* buffer = metal_bufferAt(objects, *record, record->common.activeSlot)) {
        memcpy(static_cast<uint8_t*>(buffer->contents()) + offset, data, size);
    }
    record->common.appendOffset = offset + size;
    return offset;
}

uint64_t metal_windowImagesPresented() {
    return mtl::windowImagesPresented();
}

} // namespace yorla
