// Sound banks: named sounds with one or more components (sample assets with
// their own volume), a rule that picks the component, a loop mode, a volume
// and an optional category. The bank is one flat block used in place; the
// playback state lives apart so one bank can serve several players.
#pragma once

#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/s11n.h"

struct YlAllocator;

namespace yorla {

struct SoundComponent {
    float volume;
    int32_t sound; // index of the sound it belongs to
    AssetID asset; // 0: none
    uint8_t reserved[16];
};
static_assert(sizeof(SoundComponent) == 32);

struct AudioLibrarySound {
    uint64_t nameHash;
    float volume;
    int32_t category; // negative: none
    uint8_t reserved[16];
    uint16_t componentCount;
    uint16_t firstComponent;
    uint8_t loopMode;
    uint8_t selection; // 0 first component, 1 random without immediate repeat, 2 in turn
    uint8_t reserved2[2];
};
static_assert(sizeof(AudioLibrarySound) == 40);

struct AudioLibraryCategory {
    uint64_t nameHash;
    float volume;
    uint8_t reserved[132];
};
static_assert(sizeof(AudioLibraryCategory) == 144);

// The random seed and the last choice of each sound. Not thread-safe.
struct AudioLibraryState {
    // Releases the array.
    void destroy();

    uint64_t seed = 0;
    uint32_t* lastChoice = nullptr;
    YlAllocator* allocator = nullptr;
};

class AudioLibrary {
public:
    static constexpr uint64_t k_assetType = 0x3e0cf078f23150b;

    AudioLibrary() = default;
    ~AudioLibrary();
    AudioLibrary(const AudioLibrary&) = delete;
    AudioLibrary& operator=(const AudioLibrary&) = delete;

    // Adopts the block (released later through the allocator, which may be
    // null). A block whose headers, size, category indices, first components,
    // selections or components' sounds do not fit is refused: logged,
    // released, the bank left empty.
    bool load(void* block, uint64_t size, YlAllocator* allocator);
    // Forgets the block without releasing it.
    void clear();
    // Releases the block through the allocator when there is one, then clears.
    void shutdown();
    // Recomputes every sound's componentCount and firstComponent from the components.
    void build();

    static uint64_t librarySize(uint64_t sounds, uint64_t components, uint64_t categories);
    static uint64_t hashString(const char* text);

    // The first sound with the hash, -1 when none.
    int getSoundIndex(uint64_t nameHash) const;
    // Null for an index outside the sounds.
    AudioLibrarySound* getSound(int index) const;
    int getCategoryIndex(uint64_t nameHash) const;
    // Null for an index outside the categories.
    AudioLibraryCategory* getCategory(int index) const;
    void setCategoryVolume(int index, float volume);
    uint8_t getLoopMode(int sound) const;
    // Component x master x sound volume, x the category's volume when it has one.
    float getVolume(const SoundComponent& component) const;

    // Seed 42 and a zeroed choice per sound from the bank's allocator (the
    // default one when the bank has none).
    void initState(AudioLibraryState& state) const;
    void shutdownState(AudioLibraryState& state) const;
    // The component to play, or null when the sound has none. A sound whose
    // components run out stops the program ("AudioLibrary state is inconsistent").
    SoundComponent* chooseComponent(int sound, AudioLibraryState& state) const;

    YlAllocator* allocator = nullptr;
    void* block = nullptr;
    uint64_t blockSize = 0;
    AudioLibrarySound* sounds = nullptr;
    uint64_t soundCount = 0;
    SoundComponent* components = nullptr;
    uint64_t componentCount = 0;
    AudioLibraryCategory* categories = nullptr;
    uint64_t categoryCount = 0;
    float masterVolume = 1.0f;
};

// Reads a bank chunk: its "sizeInBytes" through the token, then that many raw
// bytes into one block of the allocator (alignment 16), adopted as load does.
// A source that ends early stops the program ("Read error"); a block that is
// no bank is refused as load refuses it.
bool audioLibrary_load(ByteSource& source, S11nToken& token, AudioLibrary& library, YlAllocator* allocator);

// The loader of bank assets: reads the bank through the load's token on the
// default allocator and releases it again. It makes no resource.
class AudioLibraryLoader : public AssetLoader {
public:
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // "native", no state, no GPU step.
    void getDescription(AssetLoaderDescription& description) const override;
};

namespace tooling {

// Writes the bank's chunk: "sizeInBytes" through the token, then the block raw
// on the sink; a short write stops the program ("Write error").
void audioLibrary_save(ByteSink& sink, S11nToken& token, const AudioLibrary& library);

} // namespace tooling

} // namespace yorla
