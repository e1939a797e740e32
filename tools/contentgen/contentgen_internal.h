// What the generator's files share: the asset list with its paths, the
// pictures, the sprite animations and the world builder.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "contentgen/contentgen.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/gui/loading_screen_system.h"
#include "world/world.h"
#include "yl_assets/asset_id.h"

namespace pimoandgrak {

class AssetSet {
public:
    explicit AssetSet(Content& content) : m_content(content) {}
    // Adds the asset once; a second add of a path keeps the first.
    void add(ContentAsset asset);
    // A text a world shows, for "assets.l10n".
    void addText(const std::string& text) { m_texts.insert(text); }
    const std::set<std::string>& texts() const { return m_texts; }
    bool has(const std::string& path) const { return m_index.count(path) != 0; }
    // The AssetID the asset is listed under: its own id, else its path's.
    yorla::AssetID idOf(const std::string& path) const;
    Content& content() { return m_content; }

private:
    Content& m_content;
    std::map<std::string, size_t> m_index;
    std::set<std::string> m_texts;
};

yorla::AssetID contentGen_id(const std::string& path);

// A flat picture: a filled shape in a colour, outlined darker, on
// transparent ground; premultiplied RGBA, sRGB, one level.
enum class Shape { Box, Disc, Blob, Diamond, Ring };
struct Picture {
    Shape shape;
    uint32_t rgba;  // red in the low byte
    int size = 32;  // square side in texels
    int detail = 0; // varies the picture (frames of an animation)
};
// Adds "textures/<name>.tex" and returns its path.
std::string contentGen_texture(AssetSet& assets, const std::string& name, const Picture& picture);
// The texture file of RGBA texels (premultiplied; the blend flag set when
// any alpha is below 255).
std::vector<uint8_t> contentGen_textureFile(int width, int height, const std::vector<uint8_t>& rgba);

// One animation of a sprite animation asset: its name and frame count.
struct AnimationSpec {
    const char* name;
    int frames;
};
// A sound event on an animation's frames: type 0 on the first frame, type 1
// on every third frame (footsteps), with its sounds.
struct SoundEventSpec {
    const char* animation;
    int type;
    std::vector<std::string> sounds;
};
// Adds "animations/<kind>.anim" with its frame textures and returns its path.
std::string contentGen_spriteAnimation(AssetSet& assets, const std::string& kind, const Picture& picture,
                                       const std::vector<AnimationSpec>& animations,
                                       const std::vector<SoundEventSpec>& events = {});
// The path of the first frame's texture of an animation added above.
std::string contentGen_firstFrame(const std::string& kind);

// The animation names of the kinds: rows of the game's mapping table, then
// "idle" / "loop" where the content needs them.
const std::vector<AnimationSpec>& contentGen_animations(const std::string& kind);
// The sounds and the videos.
struct MediaPaths {
    std::string land, jump, teleport, hover, click, checkBox, menuOpen, menuClose, ambient, talk, kithling;
    std::vector<std::string> footsteps, soundtracks, cutscenes, videos;
    std::vector<std::string> chapterAmbients; // one a chapter, the first "ambient"
};
// Adds every sprite animation the worlds use; with media, Pimo's and Grak's
// landings, jumps, footsteps and talk carry sound events, and so do the
// kithlings' walks, landings and moves.
void contentGen_addAnimations(AssetSet& assets, const MediaPaths* media);

// A world under construction over the game's component table.
class WorldBuilder {
public:
    WorldBuilder(AssetSet& assets, std::string path);
    ~WorldBuilder();
    WorldBuilder(const WorldBuilder&) = delete;
    WorldBuilder& operator=(const WorldBuilder&) = delete;

    yorla::Entity create(const char* name = nullptr);
    template <class T> T& add(yorla::Entity e) {
        return *static_cast<T*>(world.addComponentToEntity(e, ComponentTypeOf<T>::value, true));
    }
    // The record of a component the entity has.
    template <class T> T& get(yorla::Entity e) { return *componentAt<T>(world, e.index()); }
    // The id of a listed asset, which becomes a dependency of the world.
    PackedAssetID use(const std::string& path);
    PackedStringKey text(const char* text);
    AssetSet& assets() { return m_assets; }
    // Saves the world with the game project and adds it to the assets.
    void finish();

    yorla::entity::World world;

private:
    AssetSet& m_assets;
    std::string m_path;
    std::vector<std::string> m_dependencies;
};

// Paths of the shared assets; media null for content without sounds and videos.
struct CommonAssets {
    std::string font, outlineShader, postEffectShader, particleShader, catalogue;
    const MediaPaths* media = nullptr;
};
const CommonAssets& contentGen_common();

// The texts and the German catalogue. The hints are the ones the loading
// screen shows.
constexpr const char* const* k_levelHints = LoadingScreen_Descriptions;
std::vector<uint8_t> contentGen_moFile(const std::vector<std::pair<std::string, std::string>>& pairs);
void contentGen_addTexts(AssetSet& assets);
bool contentGen_addFont(AssetSet& assets, const std::string& ttfPath, std::string* error);
void contentGen_addShaders(AssetSet& assets);
// Encodes the sounds (Ogg Vorbis) and the cut-scene videos (VP8 in IVF).
MediaPaths contentGen_addMedia(AssetSet& assets);

// The parts every world, every menu and every level has. A soundtrack type
// below 0: no soundtrack; `track`: the entry of the world's Soundtrack its
// type plays, which LevelInfo names. Returns the entity with the LevelInfo.
yorla::Entity contentGen_addWorldCommon(WorldBuilder& w, const CommonAssets& common, int soundtrackType,
                                        int track = 0);
void contentGen_addMenuCommon(WorldBuilder& w, const CommonAssets& common);
// A visible layer at the depth, untinted, fixed on the screen: drawn and
// hit-tested without the camera.
void contentGen_initLayer(Layer& layer, int depth);
// The layer follows the camera's zoom and centre in drawing and hit tests,
// as the board does.
void contentGen_followCamera(Layer& layer);
// A full-board picture: Canvas, no Transform.
void contentGen_addBackground(WorldBuilder& w, const std::string& texture);
// A sprite with Transform and Layer at a board-unit position (y down); the
// caller adds the tag whose rule draws it.
void contentGen_placePicture(WorldBuilder& w, yorla::Entity e, const std::string& texture, float x, float y,
                             int width, int height, int depth);
// A text entity in the font with an outline, at a board-unit position.
yorla::Entity contentGen_addText(WorldBuilder& w, const CommonAssets& common, const char* name, const char* text,
                                 float x, float y, int size);
// A menu button with its text entity.
yorla::Entity contentGen_addButton(WorldBuilder& w, const CommonAssets& common, const char* name,
                                   const char* text, GUIAction action, int data, float x, float y);

// The first level of each chapter: walking and climbing, then the Lazy,
// Blowing, Dead, Scared, Cold and Magic Ones.
extern const int k_chapterFirstLevels[7];

// The worlds.
void contentGen_addLevels(AssetSet& assets, const CommonAssets& common, std::string& solutions);
void contentGen_addMenus(AssetSet& assets, const CommonAssets& common);

} // namespace pimoandgrak
