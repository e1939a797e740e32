// The sprite animations of every animated kind, with the names the
// animation system resolves for its component.
#include "contentgen/contentgen_internal.h"

namespace pimoandgrak {

namespace {

// Pimo and Grak list the same names at the same positions: the game starts
// them by Grak's indices for both.
const std::vector<AnimationSpec> k_player = {
    {"walk", 12},    {"talk", 6},      {"jump", 6},      {"land", 4},      {"idle", 8},
    {"idle1", 8},    {"idle2", 8},     {"idle3", 8},     {"beam", 8},      {"wontFall", 6},
    {"wontClimb", 6}, {"hover", 4},    {"fly", 4},       {"windLost", 6},  {"windLost2", 6},
    {"fall", 4},     {"wontTalk", 6},  {"emotion", 8},   {"turnaround", 4},
};

// The name is the lookup key and also the stem of the files made from it: "dust" gives
// animations/dust.anim and textures/dust_0.tex to dust_3.tex. The order of the animations matters,
// because their frames are laid end to end. In "magicone", blink 4, idle 6 and land 4 put the
// first frame of "magic" at 14. Inserting or lengthening an earlier animation moves every absolute
// frame after it.
struct Kind {
    const char* name;
    std::vector<AnimationSpec> animations;
};

// Built on the first call and kept until the program ends, so the references contentGen_animations
// hands out stay valid. The rows copy k_player, which must therefore be constructed before the
// first call.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k_kinds = {
        {"pimo", k_player},
        {"grak", k_player},
        {"blowingone",
         {{"blow", 6}, {"walk", 8}, {"land", 4}, {"blocked", 4}, {"fall", 4}, {"death", 6}, {"idle", 4}, {"loop", 4}}},
        {"click", {{"click", 6}}},
        {"coldone", {{"idle", 4}, {"idleBizzle", 6}, {"blink", 3}, {"beam", 8}, {"land", 4}, {"loop", 4}}},
        {"deadone", {{"fall", 4}, {"idle", 4}, {"land", 4}, {"loop", 4}}},
        {"dust", {{"dust", 6}}},
        {"lazyone", {{"blink", 3}, {"walk", 8}, {"land", 4}, {"death", 6}, {"idle", 4}, {"loop", 4}}},
        // "magic" runs over absolute frames 14-21.
        {"magicone", {{"blink", 4}, {"idle", 6}, {"land", 4}, {"magic", 8}, {"walk", 8}, {"death", 6}, {"loop", 4}}},
        {"mood", {{"pimo", 6}, {"grak", 6}}},
        {"redbutton", {{"unpressed", 1}, {"pressed", 4}}},
        {"scaredone",
         {{"idleUp", 4}, {"goDown", 4}, {"idleDown", 4}, {"blinkDown", 3}, {"goUp", 4}, {"idle", 4}, {"loop", 4}}},
        {"talk", {{"pimo", 6}, {"grak", 6}, {"burst", 4}}},
        // Frames 0, 8 and 16: the teleport's rules count frames from the asset's start.
        {"teleport", {{"teleport1", 8}, {"teleport2", 8}, {"teleport3", 8}}},
        {"walkmark", {{"idle", 4}, {"appear", 4}, {"dissolve", 4}}},
        {"wind", {{"loop", 4}}},
        {"laser", {{"loop", 4}}},
    };
    return k_kinds;
}

// Gives the colour, shape and side in texels of a kind's frames. Red is the low byte, so
// 0xFF3C8CE6 is red E6, green 8C, blue 3C; contentGen_texture ignores the top byte and writes
// alpha itself. The detail stays 0 here, and contentGen_spriteAnimation sets it for each frame.
Picture pictureOf(const std::string& kind) {
    struct Look {
        const char* kind;
        Picture picture;
    };
    static const Look k_looks[] = {
        {"pimo", {Shape::Blob, 0xFF3C8CE6, 64}},       {"grak", {Shape::Blob, 0xFF2EB45A, 64}},
        {"blowingone", {Shape::Blob, 0xFFE0C040, 64}}, {"click", {Shape::Ring, 0xFFFFFFFF, 32}},
        {"coldone", {Shape::Blob, 0xFFF0E0A0, 64}},    {"deadone", {Shape::Blob, 0xFF808080, 64}},
        {"dust", {Shape::Disc, 0xFFB4C8D2, 32}},       {"lazyone", {Shape::Blob, 0xFF8060C0, 64}},
        {"magicone", {Shape::Blob, 0xFFC040E0, 64}},   {"mood", {Shape::Diamond, 0xFF40D0FF, 32}},
        {"redbutton", {Shape::Disc, 0xFF2020E0, 64}},  {"scaredone", {Shape::Blob, 0xFF60A0F0, 64}},
        {"talk", {Shape::Disc, 0xFFFFFFFF, 32}},       {"teleport", {Shape::Ring, 0xFFFFE080, 64}},
        {"walkmark", {Shape::Ring, 0xFF80FFFF, 32}},   {"wind", {Shape::Diamond, 0xFFFFF0E0, 32}},
        {"laser", {Shape::Box, 0xFFFFA060, 16}},
    };
    for (const Look& look : k_looks) {
        if (kind == look.kind) {
            return look.picture;
        }
    }
    // A kind without a row still generates, as a white box of 16 texels.
    return {Shape::Box, 0xFFFFFFFF, 16};
}

} // namespace

const std::vector<AnimationSpec>& contentGen_animations(const std::string& kind) {
    for (const Kind& k : kinds()) {
        if (kind == k.name) {
            return k.animations;
        }
    }
    // Static because the function returns a reference: an unknown kind gets an empty list that
    // outlives the call.
    static const std::vector<AnimationSpec> k_none;
    return k_none;
}

// Each kithling's moves that sound (besides its walk and landing).
const std::map<std::string, std::set<std::string>> k_kithlingMoves = {
    {"blowingone", {"blow"}}, {"coldone", {"beam"}}, {"deadone", {}},
    {"lazyone", {}},          {"magicone", {"magic"}}, {"scaredone", {"goDown", "goUp"}}};

void contentGen_addAnimations(AssetSet& assets, const MediaPaths* media) {
    for (const Kind& k : kinds()) {
        std::vector<SoundEventSpec> events;
        std::string name = k.name;
        // These names must match entries of k_player, since contentGen_spriteAnimation silently
        // drops an event whose animation it can't find.
        if (media && (name == "pimo" || name == "grak")) {
            events = {{"land", 0, {media->land}},
                      {"jump", 0, {media->jump}},
                      {"walk", 1, media->footsteps},
                      {"talk", 0, {media->talk}}};
        }
        // This test also guards the at() below, which throws on a missing key. A kind with an
        // empty set of moves still passes, so "deadone" gets its landing sound.
        if (media && k_kithlingMoves.count(name)) {
            // Going through the kind's own animations yields events only for those it has:
            // "coldone" has no walk and ends up with beam and land.
            for (const AnimationSpec& a : k.animations) {
                std::string run = a.name;
                if (run == "walk") {
                    events.push_back({a.name, 1, media->footsteps});
                } else if (run == "land") {
                    events.push_back({a.name, 0, {media->land}});
                } else if (k_kithlingMoves.at(name).count(run)) {
                    events.push_back({a.name, 0, {media->kithling}});
                }
            }
        }
        // Every kind is added, with or without media; only the events differ.
        contentGen_spriteAnimation(assets, name, pictureOf(name), k.animations, events);
    }
}

} // namespace pimoandgrak
