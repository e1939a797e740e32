/*
 * Moves a shader description to or from a chunk stream and turns a loaded one into a GPU shader.
 * The same s11n functions serve both directions, so the order of their calls is the stream's
 * layout. Loading has two steps that share the state held in the context: readAsset builds that
 * state, the cache record and the description, then releaseGPUResources creates the shader, copies
 * the vertex inputs into the record and frees the blobs. destroyResource relies on the device
 * stored by the second step.
 */
#include "yl_graphics/shader_loader.h"

#include <cstring>
#include <new>

#include "yl_assets/loader_context.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// {i8 type, one filler byte, u16 count, u16 offset}
const PODElement k_podUniformElementElements[] = {
    {1, PODElement::Signed, 8},
    {1, PODElement::Padding, 8},
    {2, PODElement::Unsigned, 16},
};
// Three entries describe four fields: the last entry covers both count and offset, giving 1 + 1 +
// 2 x 2 = 6 bytes.
const PODDescription k_podUniformElement = {3, k_podUniformElementElements};

// The table above describes memory by position, so moving either field without changing the table
// would break the stream.
static_assert(offsetof(UniformBlockElement, count) == 2 && offsetof(UniformBlockElement, offset) == 4);

void u8(const S11n& s11n, void* value, const char* name) {
    s11n.intArray(value, 1, 1, false, name);
}

void u16(const S11n& s11n, void* value, const char* name) {
    s11n.intArray(value, 1, 2, false, name);
}

// A count read beyond its array's capacity stops before anything is stored there.
void checkCount(const S11n& s11n, uint32_t count, uint32_t capacity) {
    // Only reading is checked, as a writer has a sink. The capacity itself is allowed: with 32, a
    // count of 32 passes and 33 stops.
    if (!s11n.sink && count > capacity) {
        ylErr_callDataErrorHandler("Read error");
    }
}

void s11n_uniformBlock(const S11n& s11n, UniformBlock& block) {
    u16(s11n, &block.numElements, "numElements");
    checkCount(s11n, block.numElements, k_maxUniformBlockElements);
    s11n.podArray(block.elements, block.numElements, 0, k_podUniformElement, "elements");
    // The names follow the whole element array in the stream instead of being interleaved with it.
    for (uint16_t i = 0; i < block.numElements; ++i) {
        s11n.string(&block.elementNames[i], S11n::k_stringBufferSize, "elementName", 0);
    }
    u16(s11n, &block.size, "size");
    u8(s11n, &block.bindingSlot, "bindingSlot");
}

} // namespace

void s11n_shaderStageDesc(const S11n& s11n, ShaderStageDesc& stage, uint8_t stageIndex) {
    uint32_t marker = s11n.chunk(k_shaderStageChunk);
    uint8_t index = stageIndex; // read and not used: the record's place decides the stage
    u8(s11n, &index, "stage");
    s11n.rawBinaryBlob(&stage.bytecode.data, &stage.bytecode.size, 16, "bytecode");
    s11n.textBlob(&stage.sourceCode.text, &stage.sourceCode.length, "sourceCode");
    s11n.string(&stage.entryPoint, S11n::k_stringBufferSize, "entryPoint", 0);
    u8(s11n, &stage.numUniformBlocks, "numUniformBlocks");
    checkCount(s11n, stage.numUniformBlocks, k_maxUniformBlocks);
    for (uint8_t i = 0; i < stage.numUniformBlocks; ++i) {
        s11n_uniformBlock(s11n, stage.uniformBlocks[i]);
    }
    u8(s11n, &stage.numSamplers, "numSamplers");
    checkCount(s11n, stage.numSamplers, k_maxShaderSamplers);
    for (uint8_t i = 0; i < stage.numSamplers; ++i) {
        ShaderSamplerDesc& sampler = stage.samplers[i];
        s11n.string(&sampler.name, S11n::k_stringBufferSize, "name", S11n::NotEmpty);
        u8(s11n, &sampler.type, "type");
        u8(s11n, &sampler.bindingSlot, "bindingSlot");
    }
    s11n.chunkEnd(marker);
}

void s11n_shaderDesc(const S11n& s11n, ShaderDesc& desc) {
    uint32_t outer = s11n.chunk(k_shaderAssetType);
    uint32_t marker = s11n.chunk(k_shaderAttributesChunk);
    u8(s11n, &desc.numAttributes, "numAttributes");
    checkCount(s11n, desc.numAttributes, k_maxShaderAttributes);
    for (uint8_t i = 0; i < desc.numAttributes; ++i) {
        ShaderAttributeDesc& attribute = desc.attributes[i];
        s11n.string(&attribute.name, S11n::k_stringBufferSize, "name", S11n::NotEmpty);
        u8(s11n, &attribute.semantic, "semantic");
        u8(s11n, &attribute.semanticIndex, "semanticIndex");
        // The field is 16 bits wide in memory, so a value has to stay below 256 to survive: 300
        // would become 44, in the description too, since the byte is stored back in both
        // directions.
        uint8_t prefix = uint8_t(attribute.namePrefixLength); // one byte in the stream
        u8(s11n, &prefix, "namePrefixLength");
        attribute.namePrefixLength = prefix;
    }
    s11n.chunkEnd(marker);
    // The three stage records are present even for unused stages, and their order alone tells them
    // apart.
    for (uint8_t i = 0; i < k_shaderStageCount; ++i) {
        s11n_shaderStageDesc(s11n, desc.stages[i], i);
    }
    s11n.string(&desc.debugLabel, S11n::k_stringBufferSize, "debugLabel", 0);
    s11n.chunkEnd(outer);
}

ShaderDesc shaderLoader_load(ByteSource& source, S11nToken& token, StringInterner& interner, YlMutex* mutex,
                             YlAllocator* allocator) {
    // Starting from zero leaves the array entries beyond the counts that are read empty.
    ShaderDesc desc{};
    // The null sink selects reading.
    S11n s11n{nullptr, &source, &token, &interner, mutex, allocator};
    s11n_shaderDesc(s11n, desc);
    return desc;
}

ShaderResourceWrapper::~ShaderResourceWrapper() = default;

ShaderLoader::ShaderLoader(YlAllocator* allocator) : interner(allocator) {
    if (!ylMutex_open(&mutex)) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
    // Set only after the mutex has opened, so that the destructor shuts only an opened one.
    mutexOpened = true;
}

ShaderLoader::~ShaderLoader() {
    if (mutexOpened) {
        ylMutex_shut(&mutex);
    }
}

void ShaderLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    auto* state = static_cast<ShaderLoaderState*>(context.state);
    // Clearing the bytes runs no initializers, so the label's empty text is set by hand and the
    // blob allocator is constructed in place. Both must come after this line, or it would wipe
    // them.
    memset(static_cast<void*>(state), 0, sizeof(ShaderLoaderState));
    state->desc.debugLabel = "";
    new (&state->blobs) BufferedAllocator<16384, TempAllocator>;
    // True from here until releaseGPUResources has destroyed the blob allocator.
    context.hasState = true;

    AssetLoaderContext::ResourceDescription out;
    context.allocateResourceData(k_shaderAssetType, sizeof(ShaderResourceWrapper), 8, out);
    auto* resource = new (out.data) ShaderResourceWrapper;
    resource->referenceCount = 1;
    resource->shader = ShaderHandle{};
    memset(resource->attributes, 0, sizeof(resource->attributes));
    resource->numAttributes = 0;
    // Hands the record to the GPU step, which reaches it only through the state.
    state->resource = resource;

    // The allocator must already be constructed, because the code and source blobs come from it.
    // Names go to the loader's interner instead, under its mutex, and so outlast this state.
    state->desc =
        shaderLoader_load(source, context.getToken(source), interner, &mutex, state->blobs.allocator());
}

void ShaderLoader::releaseGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const {
    auto* state = static_cast<ShaderLoaderState*>(context.state);
    ShaderResourceWrapper* resource = state->resource;
    // Has to run while the blobs exist, since the description points at the bytecode and source in
    // them.
    resource->shader = plumbing.implCreateShader(state->desc);
    // The copied entries still point at interned names, which remain valid after the blobs are
    // freed.
    memcpy(resource->attributes, state->desc.attributes, sizeof(resource->attributes));
    resource->numAttributes = state->desc.numAttributes;
    // The code and source are gone from here on: the device took what it needs.
    state->blobs.~BufferedAllocator();
    context.hasState = false;
    device = &plumbing;

    GraphicsResourceState made = GraphicsResourceState::NotCreated;
    // The size of one handle asks for one state. The blobs are already freed by now, so a failure
    // leaves none behind.
    plumbing.queryResourceStates(GraphicsResourceType::Shader, &resource->shader, sizeof(resource->shader),
                                 &made);
    if (made != GraphicsResourceState::Ready) {
        uint64_t id = context.assetID.value;
        ylErr_callDataErrorHandler("%s: %s (%llx)", "Failed to load shader", ylErr_lookupAssetPath(id),
                                   static_cast<unsigned long long>(id));
    }
}

bool ShaderLoader::destroyResource(void* resource) const {
    auto* wrapper = static_cast<ShaderResourceWrapper*>(resource);
    // Needs the device that releaseGPUResources stored, so a GPU step must have run first. The
    // shader is destroyed without looking at the count.
    device->implDestroyShader(wrapper->shader);
    wrapper->referenceCount -= 1;
    return true;
}

void ShaderLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = k_shaderAssetType;
    // The state must have room for the whole ShaderLoaderState, because readAsset clears and fills
    // that many bytes.
    description.stateSize = sizeof(ShaderLoaderState);
    description.gpuStep = true;
}

} // namespace yorla
