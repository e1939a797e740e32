// libFuzzer target: sound banks read as their loader reads them, then every
// sound played a few times as the mixer asks for it.
#include "fuzz_support.h"
#include "yl_audio/audio_library.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

// The return value is 0 on both paths; a refused bank leaves before any state is made from the
// library.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferedSource source(data, int64_t(size));
    BinaryS11nToken token;
    AudioLibrary library;
    if (!ylfuzz::accepted([&] { return audioLibrary_load(source, token, library, ylMemory_defaultAllocator()); })) {
        return 0;
    }
    // The guarded body can end early, so what must run in any case stands after it.
    ylfuzz::guard([&] {
        AudioLibraryState state;
        library.initState(state);
        for (uint64_t sound = 0; sound < library.soundCount; ++sound) {
            int index = int(sound);
            library.getSound(index);
            library.getLoopMode(index);
            // Looking up the sound's own hash drives the search with a name the bank holds.
            library.getSoundIndex(library.sounds[sound].nameHash);
            // The three picks share one state, so the later ones run on what the earlier ones left
            // there.
            for (int play = 0; play < 3; ++play) {
                SoundComponent* component = library.chooseComponent(index, state);
                // A sound may yield no component, and getVolume takes a reference, so null is
                // skipped.
                if (component) {
                    library.getVolume(*component);
                }
            }
        }
        for (uint64_t category = 0; category < library.categoryCount; ++category) {
            library.getCategory(int(category));
            library.setCategoryVolume(int(category), 0.5f);
        }
        library.build();
        library.shutdownState(state);
    });
    library.shutdown();
    return 0;
}
