// The sounds and the cut-scene videos, encoded by the fixture libraries:
// tones and noise of fixed seeds, and painted frames.
#include <cmath>
#include <cstring>

#include "contentgen/contentgen_internal.h"
#include "ivf_writer.h"
#include "ogg_fixture.h"
#include "yl_audio/sample_stream.h"
#include "yl_audio/video_stream.h"

namespace pimoandgrak {

namespace {

// Encodes tones, noise and painted clips, adds each one to the asset set and collects the paths in
// a MediaPaths, through which the world builders refer to them. Sounds go through one helper that
// encodes, registers and returns the path; the videos take their frames from a painter function.
// The order of the lists matters: the cut-scene worlds pick their movie and sound by position.
constexpr uint64_t k_soundType = yorla::SampleStream::k_assetType;
constexpr uint64_t k_videoType = yorla::VideoStream::VideoAssetType;

// Returns the very path the asset was added under, so what the caller stores matches the asset
// set. A name used twice would add the same path twice.
std::string sound(AssetSet& assets, const std::string& name, int channels, long rate, double seconds, bool noise) {
    std::string path = "sounds/" + name + ".ogg";
    assets.add({path, k_soundType, oggfixture::encode(channels, rate, seconds, noise).bytes(), {}, "sounds"});
    return path;
}

// A band of colour that sweeps across a dark ground, one hue per clip.
ivffixture::Painter sweep(int hue) {
    return [hue](int index, vpx_image_t& image) {
        // The band moves 8 pixels a frame and wraps at the width: on 320 pixels frame 39 starts at
        // 312 and frame 40 at 0 again.
        unsigned band = (unsigned(index) * 8) % image.d_w;
        for (unsigned r = 0; r < image.d_h; ++r) {
            // Rows are stepped by the stride, not the width, since libvpx may pad them.
            uint8_t* row = image.planes[0] + r * image.stride[0];
            for (unsigned x = 0; x < image.d_w; ++x) {
                // The band is cut at the right edge: starting at 312, only 8 of its 40 pixels
                // show. The ground brightens from 30 to 74 over 180 rows.
                row[x] = uint8_t(x >= band && x < band + 40 ? 200 : 30 + r / 4);
            }
        }
        for (int p = 1; p < 3; ++p) {
            // The offset of at most 40 keeps the value between 88 and 168, inside a byte. Hue 0
            // gives 168 and 128.
            uint8_t value = uint8_t(p == 1 ? 128 + 40 * std::cos(hue) : 128 + 40 * std::sin(hue));
            // The colour planes have half the size in both directions, rounded up so that an odd
            // last row or column is filled too.
            for (unsigned r = 0; r < (image.d_h + 1) / 2; ++r) {
                memset(image.planes[p] + r * image.stride[p], value, (image.d_w + 1) / 2);
            }
        }
    };
}

} // namespace

MediaPaths contentGen_addMedia(AssetSet& assets) {
    MediaPaths media;
    media.hover = sound(assets, "button_hover", 1, 22050, 0.15, false);
    media.click = sound(assets, "button_click", 1, 22050, 0.1, true);
    media.checkBox = sound(assets, "checkbox", 1, 22050, 0.12, true);
    media.menuOpen = sound(assets, "menu_open", 1, 22050, 0.3, false);
    media.menuClose = sound(assets, "menu_close", 1, 22050, 0.25, false);
    media.ambient = sound(assets, "ambient", 2, 22050, 3.0, true);
    // The first entry reuses the plain ambient sound, so the loop starts at 1 and the list ends
    // with seven entries, "ambient" and then "ambient2" to "ambient7".
    media.chapterAmbients.push_back(media.ambient);
    for (int chapter = 1; chapter < 7; ++chapter) {
        media.chapterAmbients.push_back(
            sound(assets, "ambient" + std::to_string(chapter + 1), 2, 22050, 2.0 + 0.25 * chapter, chapter % 2 == 0));
    }
    for (int i = 0; i < 3; ++i) {
        media.footsteps.push_back(sound(assets, "footstep" + std::to_string(i + 1), 1, 22050, 0.08 + 0.02 * i, true));
    }
    media.jump = sound(assets, "jump", 1, 22050, 0.3, false);
    media.land = sound(assets, "land", 1, 22050, 0.2, true);
    media.teleport = sound(assets, "teleport", 1, 22050, 0.8, false);
    media.talk = sound(assets, "talk", 1, 22050, 0.25, false);
    media.kithling = sound(assets, "kithling", 1, 22050, 0.35, false);
    // Eight to twenty seconds; the first, noise at the full rate, is the one
    // large enough to stream.
    const double lengths[5] = {10, 8, 12, 16, 20};
    for (int i = 0; i < 5; ++i) {
        media.soundtracks.push_back(
            sound(assets, "soundtrack" + std::to_string(i + 1), 2, i == 0 ? 44100 : 22050, lengths[i], i == 0));
    }
    struct Movie {
        const char* name;
        int seconds;
    };
    const Movie movies[4] = {{"logo", 2}, {"intro", 3}, {"final", 3}, {"midgame", 2}};
    for (int i = 0; i < 4; ++i) {
        const Movie& movie = movies[i];
        // Sound and frames both take their length from seconds: the 3 seconds of "intro" make 72
        // frames at 24 a second. Both lists grow in the same pass, so one index fits both.
        media.cutscenes.push_back(sound(assets, std::string("cutscene_") + movie.name, 1, 22050, movie.seconds, false));
        ivffixture::Clip clip{320, 180, 24, 24 * movie.seconds, sweep(i)};
        std::string path = std::string("videos/") + movie.name + ".ivf";
        assets.add({path, k_videoType, ivffixture::encode(clip), {}, "videos"});
        media.videos.push_back(path);
    }
    return media;
}

} // namespace pimoandgrak
