/*
 * Loads the EFX functions at run time and builds reverb effects and the slots that hold them on
 * top of these. initalizeEAX fills the function pointers and one flag, and the slot and effect
 * methods call through those pointers, so it has to run first, with a context current. A slot
 * generates its OpenAL name in createImpl; addEffect then passes that name to the effect, which
 * generates its own name, loads itself into the slot and writes its reverb parameters. Sources
 * reach a slot through their auxiliary send 0. OpenAL failures are logged or dropped and the
 * program goes on, while a preset index out of range ends it.
 */
#include "yl_openal/openaleffect.h"

#include "yl_openal/openalerror.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

namespace {

constexpr const char* k_logSource = "modules/yl_openal/openaleffect";

// The published EFX reverb presets Generic ... Psychotic, rounded half up to three decimals.
// clang-format off
const OpenALReverbConfiguration k_presets[26] = {
    {1.0f, 1.0f, 0.316f, 0.891f, 1.0f, 1.49f, 0.83f, 1.0f, 0.05f, 0.007f, {0.0f, 0.0f, 0.0f}, 1.259f, 0.011f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // generic
    {0.172f, 1.0f, 0.316f, 0.001f, 1.0f, 0.17f, 0.1f, 1.0f, 0.25f, 0.001f, {0.0f, 0.0f, 0.0f}, 1.269f, 0.002f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // paddedcell
    {0.429f, 1.0f, 0.316f, 0.593f, 1.0f, 0.4f, 0.83f, 1.0f, 0.15f, 0.002f, {0.0f, 0.0f, 0.0f}, 1.063f, 0.003f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // room
    {0.172f, 1.0f, 0.316f, 0.251f, 1.0f, 1.49f, 0.54f, 1.0f, 0.653f, 0.007f, {0.0f, 0.0f, 0.0f}, 3.273f, 0.011f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // bathroom
    {0.977f, 1.0f, 0.316f, 0.001f, 1.0f, 0.5f, 0.1f, 1.0f, 0.205f, 0.003f, {0.0f, 0.0f, 0.0f}, 0.281f, 0.004f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // livingroom
    {1.0f, 1.0f, 0.316f, 0.708f, 1.0f, 2.31f, 0.64f, 1.0f, 0.441f, 0.012f, {0.0f, 0.0f, 0.0f}, 1.1f, 0.017f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // stoneroom
    {1.0f, 1.0f, 0.316f, 0.578f, 1.0f, 4.32f, 0.59f, 1.0f, 0.403f, 0.02f, {0.0f, 0.0f, 0.0f}, 0.717f, 0.03f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // auditorium
    {1.0f, 1.0f, 0.316f, 0.562f, 1.0f, 3.92f, 0.7f, 1.0f, 0.243f, 0.02f, {0.0f, 0.0f, 0.0f}, 0.998f, 0.029f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // concerthall
    {1.0f, 1.0f, 0.316f, 1.0f, 1.0f, 2.91f, 1.3f, 1.0f, 0.5f, 0.015f, {0.0f, 0.0f, 0.0f}, 0.706f, 0.022f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 0}, // cave
    {1.0f, 1.0f, 0.316f, 0.448f, 1.0f, 7.24f, 0.33f, 1.0f, 0.261f, 0.02f, {0.0f, 0.0f, 0.0f}, 1.019f, 0.03f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // arena
    {1.0f, 1.0f, 0.316f, 0.316f, 1.0f, 10.05f, 0.23f, 1.0f, 0.5f, 0.02f, {0.0f, 0.0f, 0.0f}, 1.256f, 0.03f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // hangar
    {0.429f, 1.0f, 0.316f, 0.01f, 1.0f, 0.3f, 0.1f, 1.0f, 0.122f, 0.002f, {0.0f, 0.0f, 0.0f}, 0.153f, 0.03f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // carpetedhallway
    {0.365f, 1.0f, 0.316f, 0.708f, 1.0f, 1.49f, 0.59f, 1.0f, 0.246f, 0.007f, {0.0f, 0.0f, 0.0f}, 1.662f, 0.011f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // hallway
    {1.0f, 1.0f, 0.316f, 0.761f, 1.0f, 2.7f, 0.79f, 1.0f, 0.247f, 0.013f, {0.0f, 0.0f, 0.0f}, 1.576f, 0.02f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // stonecorridor
    {1.0f, 0.3f, 0.316f, 0.733f, 1.0f, 1.49f, 0.86f, 1.0f, 0.25f, 0.007f, {0.0f, 0.0f, 0.0f}, 0.995f, 0.011f, {0.0f, 0.0f, 0.0f}, 0.125f, 0.95f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // alley
    {1.0f, 0.3f, 0.316f, 0.022f, 1.0f, 1.49f, 0.54f, 1.0f, 0.053f, 0.162f, {0.0f, 0.0f, 0.0f}, 0.768f, 0.088f, {0.0f, 0.0f, 0.0f}, 0.125f, 1.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // forest
    {1.0f, 0.5f, 0.316f, 0.398f, 1.0f, 1.49f, 0.67f, 1.0f, 0.073f, 0.007f, {0.0f, 0.0f, 0.0f}, 0.143f, 0.011f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // city
    {1.0f, 0.27f, 0.316f, 0.056f, 1.0f, 1.49f, 0.21f, 1.0f, 0.041f, 0.3f, {0.0f, 0.0f, 0.0f}, 0.192f, 0.1f, {0.0f, 0.0f, 0.0f}, 0.25f, 1.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 0}, // mountains
    {1.0f, 1.0f, 0.316f, 0.316f, 1.0f, 1.49f, 0.83f, 1.0f, 0.0f, 0.061f, {0.0f, 0.0f, 0.0f}, 1.778f, 0.025f, {0.0f, 0.0f, 0.0f}, 0.125f, 0.7f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // quarry
    {1.0f, 0.21f, 0.316f, 0.1f, 1.0f, 1.49f, 0.5f, 1.0f, 0.059f, 0.179f, {0.0f, 0.0f, 0.0f}, 0.109f, 0.1f, {0.0f, 0.0f, 0.0f}, 0.25f, 1.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // plain
    {1.0f, 1.0f, 0.316f, 1.0f, 1.0f, 1.65f, 1.5f, 1.0f, 0.208f, 0.008f, {0.0f, 0.0f, 0.0f}, 0.265f, 0.012f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 0}, // parkinglot
    {0.307f, 0.8f, 0.316f, 0.316f, 1.0f, 2.81f, 0.14f, 1.0f, 1.639f, 0.014f, {0.0f, 0.0f, 0.0f}, 3.247f, 0.021f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 0.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // sewerpipe
    {0.365f, 1.0f, 0.316f, 0.01f, 1.0f, 1.49f, 0.1f, 1.0f, 0.596f, 0.007f, {0.0f, 0.0f, 0.0f}, 7.08f, 0.011f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 1.18f, 0.348f, 0.994f, 5000.0f, 250.0f, 0.0f, 1}, // underwater
    {0.429f, 0.5f, 0.316f, 1.0f, 1.0f, 8.39f, 1.39f, 1.0f, 0.876f, 0.002f, {0.0f, 0.0f, 0.0f}, 3.108f, 0.03f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 0.25f, 1.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 0}, // drugged
    {0.365f, 0.6f, 0.316f, 0.631f, 1.0f, 17.23f, 0.56f, 1.0f, 0.139f, 0.02f, {0.0f, 0.0f, 0.0f}, 0.494f, 0.03f, {0.0f, 0.0f, 0.0f}, 0.25f, 1.0f, 0.81f, 0.31f, 0.994f, 5000.0f, 250.0f, 0.0f, 0}, // dizzy
    {0.063f, 0.5f, 0.316f, 0.84f, 1.0f, 7.56f, 0.91f, 1.0f, 0.486f, 0.02f, {0.0f, 0.0f, 0.0f}, 2.438f, 0.03f, {0.0f, 0.0f, 0.0f}, 0.25f, 0.0f, 4.0f, 1.0f, 0.994f, 5000.0f, 250.0f, 0.0f, 0}, // psychotic
};
// clang-format on

} // namespace

// Rows count from generic at 0, which makes 17 the mountains row. Inserting or moving a row above
// it changes what new effects start with, and the value is a copy, not a reference into the table.
const OpenALReverbConfiguration s_defaultConfiguration = k_presets[17];

namespace OpenAL {

// The variables carry the names of the EFX functions, so calls through them read like ordinary
// OpenAL calls, and the namespace keeps them apart from global names. Each starts null, so none
// may be called before initalizeEAX has found it.
LPALGENEFFECTS alGenEffects = nullptr;
LPALDELETEEFFECTS alDeleteEffects = nullptr;
LPALISEFFECT alIsEffect = nullptr;
LPALEFFECTI alEffecti = nullptr;
LPALEFFECTIV alEffectiv = nullptr;
LPALEFFECTF alEffectf = nullptr;
LPALEFFECTFV alEffectfv = nullptr;
LPALGETEFFECTI alGetEffecti = nullptr;
LPALGETEFFECTIV alGetEffectiv = nullptr;
LPALGETEFFECTF alGetEffectf = nullptr;
LPALGETEFFECTFV alGetEffectfv = nullptr;
// The filter functions count towards eaxSupported like the rest: one missing here is enough to
// turn the whole of EFX off.
LPALGENFILTERS alGenFilters = nullptr;
LPALDELETEFILTERS alDeleteFilters = nullptr;
LPALISFILTER alIsFilter = nullptr;
LPALFILTERI alFilteri = nullptr;
LPALFILTERIV alFilteriv = nullptr;
LPALFILTERF alFilterf = nullptr;
LPALFILTERFV alFilterfv = nullptr;
LPALGETFILTERI alGetFilteri = nullptr;
LPALGETFILTERIV alGetFilteriv = nullptr;
LPALGETFILTERF alGetFilterf = nullptr;
LPALGETFILTERFV alGetFilterfv = nullptr;
// The functions for the slots themselves: a source sends to a slot, and the slot holds the effect
// that is applied.
LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot = nullptr;
LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv = nullptr;
LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf = nullptr;
LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv = nullptr;
LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti = nullptr;
LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv = nullptr;
LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf = nullptr;
LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv = nullptr;

namespace {

// T is deduced from the pointer variable, so the untyped address is cast to exactly the signature
// that variable has. A name the library lacks stores null over whatever the variable held before.
template <typename T> bool lookUp(T& entry, const char* name) {
    entry = reinterpret_cast<T>(alGetProcAddress(name));
    return entry != nullptr;
}

// False until initalizeEAX has finished once. setConfiguration asks it before it goes through the
// function pointers.
bool s_eaxSupported = false;

} // namespace

// Works from scratch on each call: every pointer and the flag are written again, so a later call,
// as after a device was opened anew, does not depend on what an earlier one found.
void initalizeEAX() {
    bool all = true;
// The string comes from the same token as the variable, so the two names cannot differ. The lookup
// stands left of && so that it runs even when an earlier one failed: if alIsEffect is missing, all
// becomes false, yet alEffecti is still looked up. With the operands swapped, the pointers after
// the first miss would keep their old values.
#define YL_OPENAL_LOOKUP(name) all = lookUp(name, #name) && all
    YL_OPENAL_LOOKUP(alGenEffects);
    YL_OPENAL_LOOKUP(alDeleteEffects);
    YL_OPENAL_LOOKUP(alIsEffect);
    YL_OPENAL_LOOKUP(alEffecti);
    YL_OPENAL_LOOKUP(alEffectiv);
    YL_OPENAL_LOOKUP(alEffectf);
    YL_OPENAL_LOOKUP(alEffectfv);
    YL_OPENAL_LOOKUP(alGetEffecti);
    YL_OPENAL_LOOKUP(alGetEffectiv);
    YL_OPENAL_LOOKUP(alGetEffectf);
    YL_OPENAL_LOOKUP(alGetEffectfv);
    YL_OPENAL_LOOKUP(alGenFilters);
    YL_OPENAL_LOOKUP(alDeleteFilters);
    YL_OPENAL_LOOKUP(alIsFilter);
    YL_OPENAL_LOOKUP(alFilteri);
    YL_OPENAL_LOOKUP(alFilteriv);
    YL_OPENAL_LOOKUP(alFilterf);
    YL_OPENAL_LOOKUP(alFilterfv);
    YL_OPENAL_LOOKUP(alGetFilteri);
    YL_OPENAL_LOOKUP(alGetFilteriv);
    YL_OPENAL_LOOKUP(alGetFilterf);
    YL_OPENAL_LOOKUP(alGetFilterfv);
    YL_OPENAL_LOOKUP(alGenAuxiliaryEffectSlots);
    YL_OPENAL_LOOKUP(alDeleteAuxiliaryEffectSlots);
    YL_OPENAL_LOOKUP(alIsAuxiliaryEffectSlot);
    YL_OPENAL_LOOKUP(alAuxiliaryEffectSloti);
    YL_OPENAL_LOOKUP(alAuxiliaryEffectSlotiv);
    YL_OPENAL_LOOKUP(alAuxiliaryEffectSlotf);
    YL_OPENAL_LOOKUP(alAuxiliaryEffectSlotfv);
    YL_OPENAL_LOOKUP(alGetAuxiliaryEffectSloti);
    YL_OPENAL_LOOKUP(alGetAuxiliaryEffectSlotiv);
    YL_OPENAL_LOOKUP(alGetAuxiliaryEffectSlotf);
    YL_OPENAL_LOOKUP(alGetAuxiliaryEffectSlotfv);
#undef YL_OPENAL_LOOKUP
    // Set after the last lookup, so the flag does not say true while some of the pointers are
    // still to be filled.
    s_eaxSupported = all;
}

bool eaxSupported() {
    return s_eaxSupported;
}

// Returns a reference into the static table, which stays valid for the whole run, so callers need
// not copy the row.
const OpenALReverbConfiguration& predefinedReverb(int i) {
    // The table has 26 rows: 25 gives psychotic, while 26 and -1 both end the program instead of
    // reading outside the table.
    if (i < 0 || i > 25) {
        ylAssert_terminate();
    }
    return k_presets[i];
}

} // namespace OpenAL

// Deletes the OpenAL slot first, which needs the context still current unless the slot is already
// 0. The list holds plain pointers, so the effects themselves are not deleted here and remain with
// whoever made them.
OpenALEffectSlot::~OpenALEffectSlot() {
    destroyImpl();
    effects.dispose();
}

// Writes the new name over the slot field without looking at it, so a slot that already has a name
// should go through destroyImpl first.
bool OpenALEffectSlot::createImpl() {
    // alGetError returns the stored code and clears it. Reading it here drops an error left by
    // earlier calls, so that the check below sees just what the generation caused.
    alGetError();
    OpenAL::alGenAuxiliaryEffectSlots(1, &slot);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        // 0 marks a slot without an OpenAL name. destroyImpl tests for it, so after a failure here
        // the destructor makes no OpenAL call.
        slot = 0;
        ylLog_formatTrace(0, YL_LOG_ERROR, k_logSource, __LINE__, "No free OpenAL EffectsSlots left: %s",
                          OpenAL::getOpenALErrorString(error));
        return false;
    }
    return true;
}

// May be called repeatedly, and the destructor does call it again: once the name is 0 it returns
// at once. Sources should be detached beforehand, because EFX refuses to delete a slot that a
// source still sends to.
void OpenALEffectSlot::destroyImpl() {
    if (slot == 0) {
        return;
    }
    alGetError();
    OpenAL::alDeleteAuxiliaryEffectSlots(1, &slot);
    ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_logSource, __LINE__, "Can't destroy OpenAL EffectSlot: %s",
                          OpenAL::getOpenALErrorString(error));
    }
    // Cleared after a failed deletion too, so the failure is logged once and the destructor does
    // not try the same name again.
    slot = 0;
}

// The three values are the slot, the number of the send and the filter on it. Since send 0 is used
// each time, attaching a source to a second slot replaces the first one. The null filter passes
// the sound to the slot unfiltered.
void OpenALEffectSlot::attachSource(ALuint source) {
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
    OpenAL::checkErrorState();
}

// Clears send 0 without comparing it with this object's slot, so the source ends up unconnected
// there whichever slot it was sending to.
void OpenALEffectSlot::detachSource(ALuint source) {
    alSource3i(source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    OpenAL::checkErrorState();
}

// createImpl must have given this object its slot name before, because the name is handed on as it
// stands. The list keeps the pointer and does not own the effect, and an effect added twice is
// listed twice.
void OpenALEffectSlot::addEffect(OpenALEffect* effect) {
    effect->createImpl(slot);
    effects.push_back(effect);
}

// Changes the list alone: the slot keeps the effect it has loaded, and sources sending to it go on
// getting the reverb.
void OpenALEffectSlot::removeEffect(OpenALEffect* effect) {
    effects.remove(effect);
}

void OpenALEffectSlot::removeAllEffects() {
    effects.clear();
}

// Makes no OpenAL call, so an effect can be constructed and configured before a device is open;
// both names stay 0 until createImpl.
OpenALEffect::OpenALEffect() : configuration(s_defaultConfiguration) {}

// Goes through three steps: generate a name, load the effect into the slot, then let
// setConfiguration write the stored parameters. A configuration set before this call is therefore
// the one that takes effect.
bool OpenALEffect::createImpl(ALuint slotName) {
    // Stored first because setConfiguration, called at the end, takes the slot from the field and
    // not from the parameter.
    slot = slotName;
    alGetError();
    OpenAL::alGenEffects(1, &effect);
    if (alGetError() != AL_NO_ERROR) {
        effect = 0;
        ylLog_formatTrace(0, YL_LOG_ERROR, k_logSource, __LINE__, "No free OpenAL effects left");
        return false;
    }
    if (OpenAL::alIsEffect(effect)) {
        // A newly generated effect has the null type, which accepts no reverb parameters, so the
        // type must be chosen before any of them is written.
        OpenAL::alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        OpenAL::checkErrorState();
        // A name that is not a slot is passed over, so the effect exists without being loaded
        // anywhere at this point.
        if (OpenAL::alIsAuxiliaryEffectSlot(slot)) {
            OpenAL::alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
            OpenAL::checkErrorState();
        }
    }
    // Passes the object's own field by reference, so the assignment in setConfiguration copies it
    // onto itself, which changes nothing.
    setConfiguration(configuration);
    return true;
}

// Effects are deleted with their context.
void OpenALEffect::destroyImpl() {}

// The configuration is stored before EFX is looked at, so it is kept for createImpl even when
// nothing can be written now. Before createImpl both names are 0: OpenAL rejects the writes, and
// their error is dropped at the end.
void OpenALEffect::setConfiguration(const OpenALReverbConfiguration& c) {
    configuration = c;
    // Without EFX some of the function pointers may be null, so the calls below must not be
    // reached.
    if (!OpenAL::eaxSupported()) {
        return;
    }
    alGetError();
    // Empties the slot while the parameters change; the effect is loaded again after the last of
    // them.
    OpenAL::alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
    OpenAL::alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    OpenAL::alEffectf(effect, AL_EAXREVERB_DENSITY, c.density);
    OpenAL::alEffectf(effect, AL_EAXREVERB_DIFFUSION, c.diffusion);
    OpenAL::alEffectf(effect, AL_EAXREVERB_GAIN, c.gain);
    OpenAL::alEffectf(effect, AL_EAXREVERB_GAINHF, c.gainHF);
    OpenAL::alEffectf(effect, AL_EAXREVERB_GAINLF, c.gainLF);
    OpenAL::alEffectf(effect, AL_EAXREVERB_DECAY_TIME, c.decayTime);
    OpenAL::alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, c.decayHFRatio);
    OpenAL::alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, c.decayLFRatio);
    OpenAL::alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, c.reflectionsGain);
    OpenAL::alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, c.reflectionsDelay);
    // The two pan values are vectors of three floats and go through the pointer form of the call,
    // unlike the single numbers around them.
    OpenAL::alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, c.reflectionsPan);
    OpenAL::alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, c.lateReverbGain);
    OpenAL::alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, c.lateReverbDelay);
    OpenAL::alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, c.lateReverbPan);
    OpenAL::alEffectf(effect, AL_EAXREVERB_ECHO_TIME, c.echoTime);
    OpenAL::alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, c.echoDepth);
    OpenAL::alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, c.modulationTime);
    OpenAL::alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, c.modulationDepth);
    OpenAL::alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, c.airAbsorptionGainHF);
    OpenAL::alEffectf(effect, AL_EAXREVERB_HFREFERENCE, c.hfReference);
    OpenAL::alEffectf(effect, AL_EAXREVERB_LFREFERENCE, c.lfReference);
    OpenAL::alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, c.roomRolloffFactor);
    // The one integer among the parameters, a flag of 0 or 1 in the table, so it goes through the
    // integer call.
    OpenAL::alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, c.decayHFLimit);
    // A slot takes over an effect's parameters at the moment the effect is loaded into it. Without
    // this second loading the new values would sit in the effect object and not be heard.
    OpenAL::alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(effect));
    // Drops an error from the calls above, such as a value outside its parameter's range, so that
    // the next check elsewhere does not report it as its own. Nothing is logged for it.
    alGetError();
}

} // namespace yorla
