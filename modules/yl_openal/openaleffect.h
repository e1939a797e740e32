// EFX environmental reverb: the extension's entry points, effect slots a
// source can send to, reverb effects and the 26 stored reverb configurations.
// Nothing in the game makes a slot or an effect.
#pragma once

#include <AL/al.h>
#include <AL/efx.h>

#include <cstdint>

#include "yl_core/dynarray.h"

namespace yorla {

// The EFX EAX reverb properties in the extension's order.
struct OpenALReverbConfiguration {
    float density;
    float diffusion;
    float gain;
    float gainHF;
    float gainLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    float reflectionsGain;
    float reflectionsDelay;
    float reflectionsPan[3];
    float lateReverbGain;
    float lateReverbDelay;
    float lateReverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionGainHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    int32_t decayHFLimit;
};
static_assert(sizeof(OpenALReverbConfiguration) == 27 * 4);

// The Mountains configuration: what a new effect starts with.
extern const OpenALReverbConfiguration s_defaultConfiguration;

namespace OpenAL {

// Null until initalizeEAX found them.
extern LPALGENEFFECTS alGenEffects;
extern LPALDELETEEFFECTS alDeleteEffects;
extern LPALISEFFECT alIsEffect;
extern LPALEFFECTI alEffecti;
extern LPALEFFECTIV alEffectiv;
extern LPALEFFECTF alEffectf;
extern LPALEFFECTFV alEffectfv;
extern LPALGETEFFECTI alGetEffecti;
extern LPALGETEFFECTIV alGetEffectiv;
extern LPALGETEFFECTF alGetEffectf;
extern LPALGETEFFECTFV alGetEffectfv;
extern LPALGENFILTERS alGenFilters;
extern LPALDELETEFILTERS alDeleteFilters;
extern LPALISFILTER alIsFilter;
extern LPALFILTERI alFilteri;
extern LPALFILTERIV alFilteriv;
extern LPALFILTERF alFilterf;
extern LPALFILTERFV alFilterfv;
extern LPALGETFILTERI alGetFilteri;
extern LPALGETFILTERIV alGetFilteriv;
extern LPALGETFILTERF alGetFilterf;
extern LPALGETFILTERFV alGetFilterfv;
extern LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots;
extern LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots;
extern LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot;
extern LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti;
extern LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv;
extern LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf;
extern LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv;
extern LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti;
extern LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv;
extern LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf;
extern LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv;

// Looks the 33 entry points up with alGetProcAddress (needs a current context).
void initalizeEAX();
// Whether all 33 were found.
bool eaxSupported();
// The i-th stored configuration, Generic ... Psychotic; i must lie in 0 ... 25.
const OpenALReverbConfiguration& predefinedReverb(int i);

} // namespace OpenAL

class OpenALEffect;

// One auxiliary effect slot and the effects loaded into it.
class OpenALEffectSlot {
public:
    OpenALEffectSlot() = default;
    ~OpenALEffectSlot();
    OpenALEffectSlot(const OpenALEffectSlot&) = delete;
    OpenALEffectSlot& operator=(const OpenALEffectSlot&) = delete;

    // Generates the slot (EFX required); false, logged, when none is left.
    bool createImpl();
    // Deletes the slot when there is one.
    void destroyImpl();
    // Sends the source to this slot, or to none (EFX required).
    void attachSource(ALuint source);
    void detachSource(ALuint source);
    // Creates the effect in this slot and lists it.
    void addEffect(OpenALEffect* effect);
    // Unlists every occurrence; no OpenAL call.
    void removeEffect(OpenALEffect* effect);
    void removeAllEffects();

    ALuint slot = 0;
    DynArray<OpenALEffect*> effects;
};

// An EAX reverb effect.
class OpenALEffect {
public:
    OpenALEffect();

    // Generates the effect in the slot and applies the configuration; false,
    // logged, when no effect is left (EFX required).
    bool createImpl(ALuint slotName);
    // Does nothing: effects go with the context.
    void destroyImpl();
    // Stores the configuration and, with EFX, writes it to the effect.
    void setConfiguration(const OpenALReverbConfiguration& configuration);

    OpenALReverbConfiguration configuration;
    ALuint effect = 0;
    ALuint slot = 0;
};

} // namespace yorla
