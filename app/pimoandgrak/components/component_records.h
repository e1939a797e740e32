// Every attribute of the component records as (record, member), in table
// order: the list the layout checks walk.
#pragma once

#include <cstddef>

#include "pimoandgrak/components/component_table.h"
#include "pimoandgrak/components/components.h"

// Calls X once per attribute with the record type and the member name. The static checks compare
// this order with k_componentAttributes row by row, so a new attribute goes to the same place in
// both lists, and its class's attributeCount and the later firstAttribute values change with it.
// Records without attributes have no line here. Each line but the last needs its trailing
// backslash, or the list ends early.
#define PIMOANDGRAK_COMPONENT_FIELDS(X) \
    X(LevelInfo, backgroundColor) \
    X(LevelInfo, soundtrack) \
    X(LevelInfo, zoomOverride) \
    X(LevelInfo, parallaxEnabled) \
    X(ParticleEmitter, colorAnimationSize) \
    X(ParticleEmitter, colorAnimation) \
    X(ParticleEmitter, maxEmission) \
    X(ParticleEmitter, sizeGrow) \
    X(ParticleEmitter, angularVelocity) \
    X(ParticleEmitter, rndAngularVelocity) \
    X(ParticleEmitter, minEnergy) \
    X(ParticleEmitter, maxEnergy) \
    X(ParticleEmitter, minSize) \
    X(ParticleEmitter, maxSize) \
    X(ParticleEmitter, force) \
    X(ParticleEmitter, rndForce) \
    X(ParticleEmitter, damping) \
    X(ParticleEmitter, velocity) \
    X(ParticleEmitter, rndVelocity) \
    X(ParticleEmitter, rotation) \
    X(ParticleEmitter, emitterBox) \
    X(ParticleEmitter, texture) \
    X(ParticleEmitter, shader) \
    X(ParticleEmitter, emit) \
    X(ParticleEmitter, oneShot) \
    X(ParticleEmitter, doesAnimateColor) \
    X(ParticleEmitter, rndRotation) \
    X(Video, movie) \
    X(Video, format) \
    X(Video, sound) \
    X(Video, nextMenu) \
    X(Video, nextLevel) \
    X(Soundtrack, track) \
    X(Rotate, speed) \
    X(PostEffect, shader) \
    X(MenuMoveController, state) \
    X(MenuMoveController, yPosition) \
    X(MenuMoveController, startDelayIn) \
    X(MenuMoveController, startDelayOut) \
    X(MenuMoveController, enabled) \
    X(Text, font) \
    X(Text, text) \
    X(Text, data) \
    X(Text, alignment) \
    X(Text, anchor) \
    X(Text, color) \
    X(Text, size) \
    X(Text, isButtonText) \
    X(Text, wrap) \
    X(Text, hide) \
    X(AmbientSound, sound) \
    X(Sprite, image) \
    X(Sprite, width) \
    X(Sprite, height) \
    X(Sprite, texture) \
    X(Sprite, hide) \
    X(LevelMarker, text) \
    X(Cloud, speed) \
    X(PauseTransition, alpha) \
    X(ScreenFade, color) \
    X(Layer, depth) \
    X(Layer, name) \
    X(Layer, offset) \
    X(Layer, zoomFactor) \
    X(Layer, parallaxType) \
    X(Layer, parallaxZoom) \
    X(Layer, opacity) \
    X(Layer, tintColor) \
    X(Layer, parallaxFactor) \
    X(Layer, visible) \
    X(BoardPosition, x) \
    X(BoardPosition, y) \
    X(BoardPosition, width) \
    X(BoardPosition, height) \
    X(BoardPosition, margin) \
    X(Bounds, width) \
    X(Bounds, height) \
    X(Transform, position) \
    X(Transform, rotation) \
    X(Transform, scale) \
    X(Transform, flipH) \
    X(Transform, flipV) \
    X(Transform, flipD) \
    X(Origin, position) \
    X(Collision, enabled) \
    X(Animation, spriteAnimation) \
    X(Animation, animations) \
    X(Animation, trigger) \
    X(Animation, imageIndex) \
    X(Animation, enabled) \
    X(Animation, firstFrame) \
    X(Animation, randomLoop) \
    X(GameState, gameState) \
    X(GameState, mousePressed) \
    X(GameState, pause) \
    X(GameState, mouseClickPending) \
    X(IdleSubState, state) \
    X(IdleSubState, nextTriggerTime) \
    X(IdleSubState, lastTriggerTime) \
    X(IdleSubState, minTime) \
    X(IdleSubState, maxTime) \
    X(Cursor, image) \
    X(Cursor, isOverHUD) \
    X(Selector, pimo) \
    X(Selector, grak) \
    X(Selector, redButton) \
    X(Selector, click) \
    X(Talkable, pimo) \
    X(Talkable, grak) \
    X(Talkable, talk) \
    X(Talkable, dust) \
    X(Talkable, state) \
    X(Talkable, direction) \
    X(Talkable, enabled) \
    X(Controllable, target) \
    X(Controllable, talk) \
    X(Controllable, dust) \
    X(Controllable, partner) \
    X(Controllable, walkMark) \
    X(Controllable, selected) \
    X(Controllable, hold) \
    X(Controllable, windlost) \
    X(Teleport, state) \
    X(Teleport, pimo) \
    X(Teleport, grak) \
    X(Teleport, redButton) \
    X(Teleport, selector) \
    X(ColdOneLaser, state) \
    X(BlowingWind, enabled) \
    X(WalkMark, state) \
    X(Talk, state) \
    X(Talk, target) \
    X(Talk, mood) \
    X(Mood, state) \
    X(Mood, target) \
    X(Click, state) \
    X(Pimo, state) \
    X(Grak, state) \
    X(RedButton, state) \
    X(RedButton, pimo) \
    X(RedButton, grak) \
    X(LazyOne, state) \
    X(BlowingOne, state) \
    X(BlowingOne, wind) \
    X(ScaredOne, state) \
    X(ScaredOne, isDown) \
    X(DeadOne, state) \
    X(ColdOne, state) \
    X(ColdOne, laser) \
    X(MagicOne, state) \
    X(HUD, location) \
    X(HUD, touchScale) \
    X(MenuSoundtrack, type) \
    X(MenuSounds, sound) \
    X(MenuElement, tiledPosition) \
    X(MenuElement, enabled) \
    X(Button, state) \
    X(Button, guiAction) \
    X(Button, data) \
    X(Button, text) \
    X(Button, sound) \
    X(Button, toggleImage) \
    X(CheckBox, state) \
    X(CheckBox, guiAction) \
    X(CheckBox, image) \
    X(CheckBox, sound) \
    X(CheckBox, checked) \
    X(UnlockableLand, level) \
    X(UnlockableButton, image) \
    X(Outline, color) \
    X(Outline, shader) \
    X(Outline, width) \
    X(Outline, textureSize) \
    X(CharacterIcon, offset)

// Calls X once per record type, including tags such as Canvas and Dust that have no line in the
// field list. Besides the sizes below, component_access.h expands it to give each type its index
// through the matching ComponentType_ constant, so a type left out here cannot be used with
// componentAt, hasComponent or activeComponent. Keep the order of k_componentClasses: the size
// list built from it has no names that would reveal a swap.
#define PIMOANDGRAK_COMPONENT_RECORDS(X) \
    X(LevelInfo) \
    X(ParticleEmitter) \
    X(Video) \
    X(Soundtrack) \
    X(Rotate) \
    X(PostEffect) \
    X(MenuMoveController) \
    X(Text) \
    X(AmbientSound) \
    X(Sprite) \
    X(Canvas) \
    X(Dust) \
    X(LevelMarker) \
    X(Cloud) \
    X(Decoration) \
    X(TitleSafe) \
    X(QuitScreen) \
    X(PauseMenu) \
    X(PauseTransition) \
    X(ScreenFade) \
    X(LoadingScreen) \
    X(Layer) \
    X(BoardPosition) \
    X(Bounds) \
    X(Transform) \
    X(Origin) \
    X(Collision) \
    X(MovingCredits) \
    X(Animation) \
    X(GameState) \
    X(IdleSubState) \
    X(Cursor) \
    X(Selector) \
    X(Talkable) \
    X(Controllable) \
    X(Teleport) \
    X(Torch) \
    X(ColdOneLaser) \
    X(BlowingWind) \
    X(WalkMark) \
    X(Talk) \
    X(Mood) \
    X(Click) \
    X(Pimo) \
    X(Grak) \
    X(RedButton) \
    X(LazyOne) \
    X(BlowingOne) \
    X(ScaredOne) \
    X(DeadOne) \
    X(ColdOne) \
    X(MagicOne) \
    X(HUD) \
    X(MenuSoundtrack) \
    X(MenuSounds) \
    X(MenuElement) \
    X(Button) \
    X(CheckBox) \
    X(UnlockableLand) \
    X(UnlockableButton) \
    X(Outline) \
    X(CharacterIcon)


namespace pimoandgrak {

// One attribute as the C++ compiler sees it, to be held against the schema's row. Both names are
// needed, because members such as state, sound and enabled occur in several records.
struct ComponentFieldRecord {
    // The type name as spelled in the list; it has to equal the name of the class in
    // k_componentClasses, letter for letter.
    const char* record;
    // Also the spelling of the attribute in the table, so renaming a member means changing the
    // struct, this list and the table together.
    const char* member;
    size_t offset; // offsetof in the C++ record
};

// Turns one list line into an initializer, using the tokens both as text and as code.
// X(BoardPosition, margin) becomes {"BoardPosition", "margin", 16}, since four 4-byte ints come
// before margin. The closing comma separates the entries, and C++ allows it after the last one
// too.
#define PIMOANDGRAK_FIELD_RECORD(Type, member) ComponentFieldRecord{#Type, #member, offsetof(Type, member)},
// A tag gives 1 here, because an empty C++ struct still has a size of at least one byte; the
// table's rule uses the same number.
#define PIMOANDGRAK_RECORD_SIZE(Type) sizeof(Type),

// The length comes from the list itself, so a forgotten line makes the array shorter, and
// listsFollowTheTable notices that against k_componentAttributeCount. Being inline constexpr, the
// array can sit in a header included by several sources and be read in static_assert.
inline constexpr ComponentFieldRecord k_componentFieldRecords[] = {
    PIMOANDGRAK_COMPONENT_FIELDS(PIMOANDGRAK_FIELD_RECORD)};
// Position is the only key: entry 0 is the size of LevelInfo, the first type in the list. The
// helper macros can be undefined afterwards because both arrays are already expanded at this
// point.
inline constexpr size_t k_componentRecordSizes[] = {PIMOANDGRAK_COMPONENT_RECORDS(PIMOANDGRAK_RECORD_SIZE)};

#undef PIMOANDGRAK_FIELD_RECORD
#undef PIMOANDGRAK_RECORD_SIZE

} // namespace pimoandgrak
