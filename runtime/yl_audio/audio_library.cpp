/*
 * Holds a sound bank as one memory block and answers lookups, volumes and component choices from
 * it. Loading checks the block's counts and indices first, then points the sound, component and
 * category tables straight into it, so the tables live exactly as long as the block. What changes
 * between choices is kept in a separate state object, sized by the bank's sound count and set up
 * from the library before the first choice. The stream functions at the end move the block in and
 * out as raw bytes behind a size.
 */
#include "yl_audio/audio_library.h"

#include <cstring>

#include "yl_assets/loader_context.h"
#include "yl_core/s11n_text.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

uint32_t readCount(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, sizeof(value));
    return value;
}

// Why the block cannot be a bank, or null when it can.
const char* checkBlock(const uint8_t* bytes, uint64_t size) {
    // An empty bank is three counts in 8-byte headers, 24 bytes in all.
    if (size < 24) {
        return "headers do not fit";
    }
    uint64_t sounds = readCount(bytes);
    // The sums are 64-bit, so 32-bit counts cannot wrap them. With 2 sounds, 3 components and 1
    // category the component header is at 88, the category header at 192 and the block must end at
    // 344.
    uint64_t componentsAt = 8 + 40 * sounds;
    if (componentsAt + 16 > size) {
        return "headers do not fit";
    }
    uint64_t components = readCount(bytes + componentsAt);
    uint64_t categoriesAt = componentsAt + 8 + 32 * components;
    if (categoriesAt + 8 > size) {
        return "headers do not fit";
    }
    uint64_t categories = readCount(bytes + categoriesAt);
    if (AudioLibrary::librarySize(sounds, components, categories) != size) {
        return "size does not match the counts";
    }
    const AudioLibrarySound* sound = reinterpret_cast<const AudioLibrarySound*>(bytes + 8);
    for (uint64_t i = 0; i < sounds; ++i, ++sound) {
        // A negative category means the sound has none.
        if (sound->category >= 0 && uint64_t(sound->category) >= categories) {
            return "category index out of range";
        }
        // Without components the first index is never followed, so its value does not matter.
        if (sound->componentCount > 0 && sound->firstComponent >= components) {
            return "first component out of range";
        }
        if (sound->selection > 2) {
            return "unknown selection";
        }
    }
    // Volumes and build() reach a component's sound through its index.
    const SoundComponent* component = reinterpret_cast<const SoundComponent*>(bytes + componentsAt + 8);
    for (uint64_t i = 0; i < components; ++i, ++component) {
        if (component->sound < 0 || uint64_t(component->sound) >= sounds) {
            return "component's sound out of range";
        }
    }
    return nullptr;
}

// The first record with the hash, -1 when none.
template <typename Record> int indexOfHash(const Record* records, uint64_t count, uint64_t nameHash) {
    for (uint64_t i = 0; i < count; ++i) {
        if (records[i].nameHash == nameHash) {
            return int(i);
        }
    }
    return -1;
}

} // namespace

// Clearing the pointer makes a second call harmless.
void AudioLibraryState::destroy() {
    if (lastChoice) {
        ylAllocator_free(allocator, lastChoice);
        lastChoice = nullptr;
    }
}

AudioLibrary::~AudioLibrary() {
    shutdown();
}

// With an owner, the block belongs to the library from this call on, even when it is rejected;
// without one, the caller keeps it and must outlive its use here. The previous bank goes first, so
// a failed load leaves the library empty.
bool AudioLibrary::load(void* data, uint64_t size, YlAllocator* owner) {
    shutdown();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (const char* problem = checkBlock(bytes, size)) {
        ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0, "Invalid sound bank (%llu bytes): %s",
                          static_cast<unsigned long long>(size), problem);
        if (owner && data) {
            ylAllocator_free(owner, data);
        }
        return false;
    }
    allocator = owner;
    block = data;
    blockSize = size;
    uint8_t* at = static_cast<uint8_t*>(data);
    soundCount = readCount(at);
    sounds = soundCount ? reinterpret_cast<AudioLibrarySound*>(at + 8) : nullptr;
    at += 8 + 40 * soundCount;
    componentCount = readCount(at);
    components = componentCount ? reinterpret_cast<SoundComponent*>(at + 8) : nullptr;
    at += 8 + 32 * componentCount;
    categoryCount = readCount(at);
    categories = categoryCount ? reinterpret_cast<AudioLibraryCategory*>(at + 8) : nullptr;
    return true;
}

// Forgets the block without freeing it; shutdown() frees it first when there is an owner.
void AudioLibrary::clear() {
    allocator = nullptr;
    block = nullptr;
    blockSize = 0;
    sounds = nullptr;
    soundCount = 0;
    components = nullptr;
    componentCount = 0;
    categories = nullptr;
    categoryCount = 0;
}

void AudioLibrary::shutdown() {
    if (allocator && block) {
        ylAllocator_free(allocator, block);
    }
    clear();
}

// Recomputes each sound's component count and lowest component index from the components
// themselves. Counts are zeroed first because a zero marks a sound not met yet. Components of
// sounds 1, 0, 1 give sound 1 first 0 and count 2, and sound 0 first 1 and count 1.
void AudioLibrary::build() {
    for (uint64_t i = 0; i < soundCount; ++i) {
        sounds[i].componentCount = 0;
    }
    for (uint64_t i = 0; i < componentCount; ++i) {
        AudioLibrarySound& sound = sounds[components[i].sound];
        if (sound.componentCount == 0) {
            sound.firstComponent = uint16_t(i);
        }
        ++sound.componentCount;
    }
}

uint64_t AudioLibrary::librarySize(uint64_t soundTotal, uint64_t componentTotal, uint64_t categoryTotal) {
    return 40 * soundTotal + 32 * componentTotal + 144 * categoryTotal + 24;
}

uint64_t AudioLibrary::hashString(const char* text) {
    return ylHash_murmurString64(text, 0);
}

int AudioLibrary::getSoundIndex(uint64_t nameHash) const {
    return indexOfHash(sounds, soundCount, nameHash);
}

// Accepts the -1 of a failed lookup and returns null for it.
AudioLibrarySound* AudioLibrary::getSound(int index) const {
    return index < 0 || uint64_t(index) >= soundCount ? nullptr : &sounds[index];
}

int AudioLibrary::getCategoryIndex(uint64_t nameHash) const {
    return indexOfHash(categories, categoryCount, nameHash);
}

AudioLibraryCategory* AudioLibrary::getCategory(int index) const {
    return index < 0 || uint64_t(index) >= categoryCount ? nullptr : &categories[index];
}

// The index is used unchecked, so it must be a valid category.
void AudioLibrary::setCategoryVolume(int index, float volume) {
    categories[index].volume = volume;
}

uint8_t AudioLibrary::getLoopMode(int sound) const {
    return sounds[sound].loopMode;
}

float AudioLibrary::getVolume(const SoundComponent& component) const {
    const AudioLibrarySound& sound = sounds[component.sound];
    float volume = component.volume * masterVolume * sound.volume;
    if (sound.category >= 0) {
        volume *= categories[sound.category].volume;
    }
    return volume;
}

// Overwrites the state without freeing it, so one already in use must go through shutdownState()
// first. The fixed seed makes random choices repeat from run to run.
void AudioLibrary::initState(AudioLibraryState& state) const {
    state.seed = 42;
    state.allocator = allocator ? allocator : ylMemory_defaultAllocator();
    state.lastChoice = nullptr;
    if (soundCount) {
        state.lastChoice =
            static_cast<uint32_t*>(ylAllocator_alloc(state.allocator, soundCount * sizeof(uint32_t), 4));
        memset(state.lastChoice, 0, soundCount * sizeof(uint32_t));
    }
}

void AudioLibrary::shutdownState(AudioLibraryState& state) const {
    state.destroy();
    state = AudioLibraryState();
}

// The state must come from initState() on this bank, since its last choices are indexed by sound.
SoundComponent* AudioLibrary::chooseComponent(int s, AudioLibraryState& state) const {
    const AudioLibrarySound& sound = sounds[s];
    uint64_t count = sound.componentCount;
    if (count == 0) {
        return nullptr;
    }
    // A selection other than random or in turn picks the first component.
    if ((sound.selection != 1 && sound.selection != 2) || count == 1) {
        return &components[sound.firstComponent];
    }
    uint64_t n;
    if (sound.selection == 1) {
        state.seed = state.seed * 4561 + 51349;
        n = state.seed % count;
        // A repeat moves on to the next component: with 3 components, 2 after 2 becomes 0. A fresh
        // state holds 0 as its last choice, so the first pick is never component 0.
        if (n == state.lastChoice[s]) {
            n = ((n % 65536) + 1) % count;
        }
    } else {
        // From a fresh state, 3 components play as 1, 2, 0.
        n = state.lastChoice[s] + 1;
        if (n >= count) {
            n = 0;
        }
    }
    // Stored before the search, which counts n down.
    state.lastChoice[s] = uint32_t(n);
    // n counts only this sound's components, so others may lie between them. With its components
    // at 4, 6 and 7, n = 1 finds 6.
    for (uint64_t i = sound.firstComponent; i < componentCount; ++i) {
        if (components[i].sound == s && n-- == 0) {
            return &components[i];
        }
    }
    ylErr_callFatalHandler("", 0, "AudioLibrary state is inconsistent");
}

bool audioLibrary_load(ByteSource& source, S11nToken& token, AudioLibrary& library, YlAllocator* allocator) {
    uint32_t marker = s11nChunkBegin(AudioLibrary::k_assetType, source, token);
    uint32_t size = 0;
    s11nIntArray(source, token, &size, 1, sizeof(size), false);
    // A damaged size must not reserve more than the source still holds.
    int64_t left = source.size() - source.position;
    if (left < 0 || size > uint64_t(left)) {
        ylErr_callDataErrorHandler("Read error");
    }
    // Size 0 leaves the block null, and load() then rejects it before reading a byte.
    void* block = size ? ylAllocator_alloc(allocator, size, 16) : nullptr;
    if (size && !block) {
        library.shutdown();
        ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0, "No memory for a sound bank of %u bytes", size);
        return false;
    }
    // JSON ends the size's line after its comma; the raw block follows.
    char lineEnd = 0;
    if (dynamic_cast<JSONS11nToken*>(&token) && source.readBlock(&lineEnd, 1) == 1 && lineEnd != '\n') {
        source.putback(lineEnd);
    }
    if (size) {
        source.read(block, size);
    }
    // The library takes the block even on failure, so it is not freed here.
    bool loaded = library.load(block, size, allocator);
    s11nChunkEnd(marker, source, token);
    return loaded;
}

void AudioLibraryLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AudioLibrary library;
    audioLibrary_load(source, context.getToken(source), library, ylMemory_defaultAllocator());
    library.shutdown(); // no part of the system looks a bank up
}

void AudioLibraryLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = AudioLibrary::k_assetType;
    description.stateSize = 0;
    description.streaming = false;
    description.gpuStep = false;
}

namespace tooling {

// Writes the block as it stands in memory, including category volumes set since loading.
void audioLibrary_save(ByteSink& sink, S11nToken& token, const AudioLibrary& library) {
    uint32_t marker = s11nChunkBegin(AudioLibrary::k_assetType, sink, token);
    uint32_t size = uint32_t(library.blockSize);
    s11nIntArray(sink, token, &size, 1, sizeof(size), false, "sizeInBytes");
    if (size) {
        sink.write(library.block, size);
    }
    s11nChunkEnd(marker, sink, token);
}

} // namespace tooling

} // namespace yorla
