// The game's 62 component records, byte for byte the layout the world gives
// the schema of component_table.h: attributes in order, each at the next
// multiple of its alignment, the size rounded up to the largest alignment, a
// tag 1 byte. Asset ids and string keys are 8 bytes at 4-byte alignment, so
// they are held as two u32 words. The enumerations carry the values of the
// systems that own them; the behaviour stays with those systems.
#pragma once

#include <cstdint>

#include "world/entity.h"
#include "world/world_types.h"
#include "yl_assets/asset_id.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/gpu_handle.h"

namespace pimoandgrak {

// An asset id as two words, low first (the little-endian u64).
struct PackedAssetID {
    uint32_t low;
    uint32_t high;

    // The widening to 64 bits must come before the shift, since shifting a 32-bit value by 32 is
    // undefined. With low 5 and high 1 the id is 4294967296 + 5 = 4294967301.
    yorla::AssetID get() const { return yorla::AssetID(uint64_t(high) << 32 | low); }
    void set(yorla::AssetID id) {
        // The cast keeps the lower 32 bits and drops the rest, which the next line stores, so a
        // set followed by a get gives back the same 64 bits.
        low = uint32_t(id.value);
        high = uint32_t(id.value >> 32);
    }
};

// A key of a text in the world's string table, as two words.
struct PackedStringKey {
    uint32_t low;
    uint32_t high;

    // Both words take part in the key, so two keys that agree in low alone are still different
    // texts. The split is the same as for an asset id, but the separate type keeps the two from
    // being mixed up.
    yorla::StringGUID get() const { return yorla::StringGUID{uint64_t(high) << 32 | low}; }
    void set(yorla::StringGUID key) {
        low = uint32_t(key.value);
        high = uint32_t(key.value >> 32);
    }
};

// Pimo and Grak share this one set of states. The fixed int32_t base makes a state 4 bytes wide in
// the records, and the numbers are part of the stored data, so a new state must not renumber the
// old ones.
enum PimoGrakState : int32_t {
    PimoGrak_BeamStart = 0,
    PimoGrak_Beaming = 1,
    PimoGrak_Emotion = 2,
    PimoGrak_EmotionDone = 3,
    PimoGrak_Falling = 4,
    PimoGrak_Flying = 5,
    PimoGrak_WindStop = 6,
    PimoGrak_Holding = 7,
    PimoGrak_Hovering = 8,
    PimoGrak_Idle = 9,
    PimoGrak_IdleVariation = 10,
    PimoGrak_Jumping = 11,
    PimoGrak_JumpDone = 12,
    PimoGrak_Landing = 13,
    PimoGrak_Landed = 14,
    PimoGrak_Arrived = 15,
    PimoGrak_Talking = 16,
    PimoGrak_TalkStart = 17,
    PimoGrak_TurnToTalk = 18,
    PimoGrak_Turning = 19,
    PimoGrak_TurnToWontFall = 20,
    PimoGrak_TurnToWontClimb = 21,
    PimoGrak_Walking = 22,
    PimoGrak_WalkDone = 23,
    PimoGrak_WindLost = 24,
    PimoGrak_WontFall = 25,
    PimoGrak_WontFallDone = 26,
    PimoGrak_WontClimb = 27,
    PimoGrak_WontClimbDone = 28,
    PimoGrak_WontTalk = 29,
    PimoGrak_WontTalkDone = 30,
};

enum TalkableState : int32_t {
    Talkable_AddressedByPimo = 0,
    Talkable_AddressedByGrak = 1,
    Talkable_Settled = 2,
};

// AnimationSystem::stepEntity moves part of this chain on: BurstRequested becomes Bursting and, at
// the burst's last frame, Spent; each StartsSpeaking state becomes the BubbleFlying state after
// it. The flying states just loop there.
enum TalkState : int32_t {
    Talk_BurstRequested = 0,
    Talk_Bursting = 1,
    Talk_PimoStartsSpeaking = 2,
    Talk_PimoBubbleFlying = 3,
    Talk_GrakStartsSpeaking = 4,
    Talk_GrakBubbleFlying = 5,
    Talk_Spent = 6,
};

// The first two values are running moods, and stepEntity plays either of them to its last frame
// and then stores Mood_Finished, which hides the sprite from the next step on.
enum MoodState : int32_t {
    Mood_Pimo = 0,
    Mood_Grak = 1,
    Mood_Finished = 2,
};

// Zero is the playing state, so a zeroed record plays. stepEntity stores Click_Hidden itself when
// the last frame is reached.
enum ClickState : int32_t {
    Click_Playing = 0,
    Click_Hidden = 1,
};

// Unpressed holds the first frame of its animation, while Pressed runs forward and rests on the
// last one.
enum RedButtonState : int32_t {
    RedButton_Unpressed = 0,
    RedButton_Pressed = 1,
};

enum ColdOneState : int32_t {
    ColdOne_BeamingOut = 0,
    ColdOne_Swap = 1,
    ColdOne_BeamingIn = 2,
    ColdOne_ReleaseSpeaker = 3,
    ColdOne_Falling = 4,
    ColdOne_Resting = 5,
    ColdOne_IdleVariation = 6,
    ColdOne_Landing = 7,
    ColdOne_Landed = 8,
};

enum ColdOneLaserState : int32_t {
    ColdOneLaser_Shown = 0,
    ColdOneLaser_Hidden = 1,
};

enum DeadOneState : int32_t {
    DeadOne_Falling = 0,
    DeadOne_Resting = 1,
    DeadOne_Landing = 2,
    DeadOne_Landed = 3,
};

enum MagicOneState : int32_t {
    MagicOne_Dead = 0,
    MagicOne_Falling = 1,
    MagicOne_Resting = 2,
    MagicOne_IdleVariation = 3,
    MagicOne_Landing = 4,
    MagicOne_Landed = 5,
    MagicOne_Magic = 6,
    MagicOne_ArrivalAfterMagic = 7,
    MagicOne_MoveAfterMagic = 8,
    MagicOne_Walking = 9,
    MagicOne_WalkEnded = 10,
};

// There is no state 6.
enum ScaredOneState : int32_t {
    ScaredOne_Ducking = 0,
    ScaredOne_StandingUp = 1,
    ScaredOne_Falling = 2,
    ScaredOne_Standing = 3,
    ScaredOne_StandingIdleVariation = 4,
    ScaredOne_Landed = 5,
    // The number has to be written out after the gap: without it this state would become 6 and no
    // longer match the stored value 7.
    ScaredOne_Ducked = 7,
    ScaredOne_DuckedIdleVariation = 8,
};

enum LazyOneState : int32_t {
    LazyOne_Dead = 0,
    LazyOne_Falling = 1,
    LazyOne_Resting = 2,
    LazyOne_IdleVariation = 3,
    LazyOne_Landing = 4,
    LazyOne_Landed = 5,
    LazyOne_Walking = 6,
    LazyOne_WalkEnded = 7,
};

enum BlowingOneState : int32_t {
    BlowingOne_Dead = 0,
    BlowingOne_Blowing = 1,
    BlowingOne_Blocked = 2,
    BlowingOne_Falling = 3,
    BlowingOne_Landing = 4,
    BlowingOne_Walking = 5,
    BlowingOne_WalkEnded = 6,
};

enum WalkMarkState : int32_t {
    WalkMark_Hidden = 0,
    WalkMark_Shown = 1,
    WalkMark_Appearing = 2,
    WalkMark_DissolveRequested = 3,
    WalkMark_Dissolving = 4,
    WalkMark_AppearRequested = 5,
};

enum ParallaxType : int32_t {
    Parallax_None = 0,
    Parallax_Zoom = 1,
    Parallax_ScaledZoom = 2,
    Parallax_CameraZoom = 3,
};

// Loop goes back to the first frame after the last, and Once goes over to the animation named
// "idle". With None the frame is left to the code for the entity's other components, such as Talk
// or Teleport.
enum AnimationTrigger : int32_t {
    AnimationTrigger_None = 0,
    AnimationTrigger_Loop = 1,
    AnimationTrigger_Once = 2,
};

// The numbers do not follow the course of a teleport, which runs from FirstHalf (1) to PastMiddle
// (0) to Ended (2). Compare states by name, not by order, and note that a zeroed record is already
// past the middle.
enum TeleportState : int32_t {
    Teleport_PastMiddle = 0,
    Teleport_FirstHalf = 1,
    Teleport_Ended = 2,
};

enum GUIAction : int32_t {
    GUIAction_StartGame = 0,
    GUIAction_Undo = 1,
    GUIAction_PauseGame = 2,
    GUIAction_SelectLevel = 3,
    GUIAction_ExitToMenu = 4,
    GUIAction_RestartLevel = 5,
    GUIAction_ResumeGame = 6,
    GUIAction_QuitGame = 7,
    GUIAction_OpenStorePage = 8,
    GUIAction_OpenSocialPage1 = 9,
    GUIAction_OpenSocialPage2 = 10,
    GUIAction_ApplyDisplaySettings = 11,
    GUIAction_ResolutionUp = 12,
    GUIAction_ResolutionDown = 13,
    GUIAction_ToggleSound = 14,
    // The value for no action is 15 and not 0, so a zeroed button or check box record carries
    // GUIAction_StartGame. Records made by hand have to set this one explicitly.
    GUIAction_NoAction = 15,
    GUIAction_ToggleBloom = 16,
};

// The resting state is 3, and zero means hovered, so a cleared record does not stand for a button
// at rest.
enum ButtonState : int32_t {
    Button_Hovered = 0,
    Button_Pressed = 1,
    Button_PressedOff = 2,
    Button_Normal = 3,
    Button_Locked = 4,
};

// The four values equal those of the same names in ButtonState; a check box has no locked state.
enum CheckBoxState : int32_t {
    CheckBox_Hovered = 0,
    CheckBox_Pressed = 1,
    CheckBox_PressedOff = 2,
    CheckBox_Normal = 3,
};

enum HUDLocation : int32_t {
    HUD_BottomLeft = 0,
    HUD_BottomLeftSecond = 1,
    HUD_BottomRight = 2,
    HUD_BottomRightSecond = 3,
};

// Menu soundtrack kinds 0-5 pick a fixed track, 6 the track of the level in slot 0.
enum SoundtrackType : int32_t {
    Soundtrack_Track0 = 0,
    Soundtrack_Track0Alternative = 1,
    Soundtrack_Track1 = 2,
    Soundtrack_Track2 = 3,
    Soundtrack_Track3 = 4,
    Soundtrack_Track4 = 5,
    Soundtrack_ByLevel = 6,
};

// A level's world index: 0-79.
enum LevelIndex : int32_t {
    LevelIndex_First = 0,
    LevelIndex_Last = 79,
    // One past the last index, 79 + 1, for sizing arrays and bounding loops; it is not itself a
    // level.
    LevelIndex_Count = 80,
};

// Text alignment and anchor as the renderer numbers them.
typedef int32_t TextAlignmentValue;
// Both names are plain aliases of int32_t, so the compiler accepts an anchor where an alignment is
// wanted and the other way round.
typedef int32_t TextAnchorValue;

struct LevelInfo {
    // The alignas raises the alignment of the whole record to 16, so its size is a multiple of 16
    // and the colour stays aligned in an array of records too.
    alignas(16) yorla::Color4 backgroundColor;
    PackedAssetID soundtrack;
    float zoomOverride;
    bool parallaxEnabled;
};

struct ParticleEmitter {
    int32_t colorAnimationSize;
    float colorAnimation[16];
    float maxEmission;
    float sizeGrow;
    float angularVelocity;
    float rndAngularVelocity;
    float minEnergy;
    float maxEnergy;
    float minSize;
    float maxSize;
    yorla::Vector2 force;
    yorla::Vector2 rndForce;
    float damping;
    yorla::Vector2 velocity;
    yorla::Vector2 rndVelocity;
    float rotation;
    float emitterBox[2];
    PackedAssetID texture;
    PackedAssetID shader;
    // The four flags are 1 byte each and together fill one 4-byte unit, with no padding between
    // them.
    bool emit;
    bool oneShot;
    bool doesAnimateColor;
    bool rndRotation;
};

struct Video {
    PackedAssetID movie;
    int32_t format[2];
    PackedAssetID sound;
    int32_t nextMenu;
    int32_t nextLevel;
};

struct Soundtrack {
    PackedAssetID track[5];
};

struct Rotate {
    // Degrees per unit of world.deltaTime: AnimationSystem::frame2 adds speed times deltaTime to
    // the entity's Transform on each call. A negative speed turns the other way, and an entity
    // without a Transform is left alone.
    yorla::Degree speed;
};

struct PostEffect {
    PackedAssetID shader;
};

struct MenuMoveController {
    int32_t state;
    float yPosition[2];
    float startDelayIn;
    float startDelayOut;
    bool enabled;
};

struct Text {
    PackedAssetID font;
    PackedStringKey text;
    int32_t data;
    TextAlignmentValue alignment;
    TextAnchorValue anchor;
    // The alignas fixes the colour to a 4-byte boundary whatever alignment RGBAPixel asks for by
    // itself, so its offset does not depend on how that type is declared.
    alignas(4) yorla::RGBAPixel color;
    int32_t size;
    bool isButtonText;
    bool wrap;
    bool hide;
};

struct AmbientSound {
    PackedAssetID sound;
};

struct Sprite {
    PackedAssetID image;
    int32_t width;
    int32_t height;
    yorla::TextureHandle texture;
    bool hide;
};

// C++ gives an empty struct a size of 1, so a tag needs no dummy member to fit the layout. Its
// meaning lies in being present on an entity.
struct Canvas {};
// On an entity with an animation and a sprite, this tag makes stepEntity play the animation once,
// then hide the sprite and clear the animation's enabled flag.
struct Dust {};

struct LevelMarker {
    yorla::Entity text;
};

struct Cloud {
    float speed;
};

// awake3 starts an animation by itself just for entities with this tag, choosing it by the
// trigger.
struct Decoration {};
struct TitleSafe {};
struct QuitScreen {};
struct PauseMenu {};

struct PauseTransition {
    float alpha;
};

struct ScreenFade {
    alignas(16) yorla::Color4 color;
};

struct LoadingScreen {};

struct Layer {
    int32_t depth;
    PackedStringKey name;
    yorla::Vector2 offset;
    float zoomFactor;
    ParallaxType parallaxType;
    float parallaxZoom;
    float opacity;
    alignas(4) yorla::RGBAPixel tintColor;
    yorla::Vector2 parallaxFactor;
    bool visible;
};

struct BoardPosition {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    yorla::IntVec2 margin;
};

struct Bounds {
    float width;
    float height;
};

struct Transform {
    yorla::Vector3 position;
    yorla::Degree rotation;
    float scale;
    bool flipH;
    bool flipV;
    bool flipD;
};

struct Origin {
    yorla::Vector2 position;
};

struct Collision {
    bool enabled;
};

// awake3 sets the vertical start position of an entity with this tag from the height of its
// sprite.
struct MovingCredits {};

struct Animation {
    PackedAssetID spriteAnimation;
    // The text behind this key is a comma-separated list of animation names. awake3 looks each
    // name up in the asset, and a looping decoration starts with the first.
    PackedStringKey animations;
    AnimationTrigger trigger;
    // Two numbers in one: the animation's index in the upper 16 bits and the frame in the lower
    // 16. The frame counts through the asset's whole frame list, not from the start of the
    // animation. Animation 2 at frame 37 is 2 * 65536 + 37 = 131109.
    int32_t imageIndex;
    // Gates the work done for the trigger, not all movement: random loops, dust, clicks, talk
    // bubbles and teleports advance without looking at it.
    bool enabled;
    // Raised whenever an animation is started. Talk and Teleport clear it in place of a first
    // advance, so the opening frame stays for one more step.
    bool firstFrame;
    // awake3 picks a start frame from a number sequence, and stepEntity then loops the animation
    // whatever the trigger and the enabled flag say.
    bool randomLoop;
};

struct GameState {
    int32_t gameState[3];
    yorla::Vector2 mousePressed;
    bool pause;
    bool mouseClickPending;
};

struct IdleSubState {
    int32_t state;
    float nextTriggerTime;
    float lastTriggerTime;
    float minTime;
    float maxTime;
};

struct Cursor {
    PackedAssetID image;
    bool isOverHUD;
};

struct Selector {
    yorla::Entity pimo;
    yorla::Entity grak;
    yorla::Entity redButton;
    yorla::Entity click;
};

struct Talkable {
    yorla::Entity pimo;
    yorla::Entity grak;
    yorla::Entity talk;
    yorla::Entity dust;
    TalkableState state;
    int32_t direction;
    bool enabled;
};

struct Controllable {
    yorla::IntVec2 target;
    yorla::Entity talk;
    yorla::Entity dust;
    yorla::Entity partner;
    yorla::Entity walkMark;
    bool selected;
    bool hold;
    bool windlost;
};

struct Teleport {
    // stepEntity moves this from FirstHalf to PastMiddle by the frame reached, and to Ended when
    // the animation has run out.
    TeleportState state;
    yorla::Entity pimo;
    yorla::Entity grak;
    yorla::Entity redButton;
    yorla::Entity selector;
};

struct Torch {};

struct ColdOneLaser {
    ColdOneLaserState state;
};

struct BlowingWind {
    bool enabled;
};

struct WalkMark {
    WalkMarkState state;
};

struct Talk {
    TalkState state;
    yorla::IntVec2 target;
    yorla::Entity mood;
};

struct Mood {
    MoodState state;
    yorla::Entity target;
};

struct Click {
    ClickState state;
};

struct Pimo {
    PimoGrakState state;
};

struct Grak {
    PimoGrakState state;
};

struct RedButton {
    RedButtonState state;
    yorla::Entity pimo;
    yorla::Entity grak;
};

struct LazyOne {
    LazyOneState state;
};

struct BlowingOne {
    BlowingOneState state;
    yorla::Entity wind[17];
};

struct ScaredOne {
    ScaredOneState state;
    bool isDown;
};

struct DeadOne {
    DeadOneState state;
};

struct ColdOne {
    ColdOneState state;
    yorla::Entity laser;
};

struct MagicOne {
    MagicOneState state;
};

struct HUD {
    HUDLocation location;
    float touchScale;
};

struct MenuSoundtrack {
    SoundtrackType type;
};

struct MenuSounds {
    PackedAssetID sound[2];
};

struct MenuElement {
    yorla::Vector2 tiledPosition;
    bool enabled;
};

struct Button {
    ButtonState state;
    GUIAction guiAction;
    int32_t data;
    yorla::Entity text;
    PackedAssetID sound[2];
    PackedAssetID toggleImage;
};

struct CheckBox {
    CheckBoxState state;
    GUIAction guiAction;
    PackedAssetID image[2];
    PackedAssetID sound;
    bool checked;
};

struct UnlockableLand {
    LevelIndex level;
};

struct UnlockableButton {
    PackedAssetID image[2];
};

struct Outline {
    alignas(16) yorla::Color4 color;
    PackedAssetID shader;
    float width;
    yorla::IntVec2 textureSize;
};

struct CharacterIcon {
    yorla::Vector2 offset;
};

// Type index = position in the game project = bit in the entity masks.
enum ComponentType : uint8_t {
    // The other types count up from here (ParticleEmitter is 1, Text is 7), so inserting or moving
    // one shifts the index and the mask bit of those after it.
    ComponentType_LevelInfo = 0,
    ComponentType_ParticleEmitter,
    ComponentType_Video,
    ComponentType_Soundtrack,
    ComponentType_Rotate,
    ComponentType_PostEffect,
    ComponentType_MenuMoveController,
    ComponentType_Text,
    ComponentType_AmbientSound,
    ComponentType_Sprite,
    ComponentType_Canvas,
    ComponentType_Dust,
    ComponentType_LevelMarker,
    ComponentType_Cloud,
    ComponentType_Decoration,
    ComponentType_TitleSafe,
    ComponentType_QuitScreen,
    ComponentType_PauseMenu,
    ComponentType_PauseTransition,
    ComponentType_ScreenFade,
    ComponentType_LoadingScreen,
    ComponentType_Layer,
    ComponentType_BoardPosition,
    ComponentType_Bounds,
    ComponentType_Transform,
    ComponentType_Origin,
    ComponentType_Collision,
    ComponentType_MovingCredits,
    ComponentType_Animation,
    ComponentType_GameState,
    ComponentType_IdleSubState,
    ComponentType_Cursor,
    ComponentType_Selector,
    ComponentType_Talkable,
    ComponentType_Controllable,
    ComponentType_Teleport,
    ComponentType_Torch,
    ComponentType_ColdOneLaser,
    ComponentType_BlowingWind,
    ComponentType_WalkMark,
    ComponentType_Talk,
    ComponentType_Mood,
    ComponentType_Click,
    ComponentType_Pimo,
    ComponentType_Grak,
    ComponentType_RedButton,
    ComponentType_LazyOne,
    ComponentType_BlowingOne,
    ComponentType_ScaredOne,
    ComponentType_DeadOne,
    ComponentType_ColdOne,
    ComponentType_MagicOne,
    ComponentType_HUD,
    ComponentType_MenuSoundtrack,
    ComponentType_MenuSounds,
    ComponentType_MenuElement,
    ComponentType_Button,
    ComponentType_CheckBox,
    ComponentType_UnlockableLand,
    ComponentType_UnlockableButton,
    ComponentType_Outline,
    ComponentType_CharacterIcon,
    // Not a type but the number of types; it must stay last to be right. The valid indices are 0
    // to 61.
    ComponentType_Count,
};

// Stops the build when a type is added or removed without intent. Two types that trade places keep
// the count at 62 and go unnoticed here.
static_assert(ComponentType_Count == 62);

} // namespace pimoandgrak
