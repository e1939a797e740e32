// Sprite animations built in code and read from their asset bytes: frame
// stepping, frame indices, events, and the file written and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation_bytes.h"
#include "depotpack/animation_writer.h"
#include "fatal_capture.h"
#include "s11n_test_support.h"
#include "world/sprite_animation.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;

namespace {

// Checks the frame arithmetic, the events and the file format of sprite animations. A FrameIndex
// holds the animation's index in its upper 16 bits and the frame's position in the list shared by
// all animations in its lower 16, so 65536 + 4 is position 4, seen from animation 1. The file
// tests rest on one small animation described twice, as calls in buildFileAnimation and as bytes
// in expectedFile. A change to one needs the same change in the other and in the byte offsets of
// BrokenFilesAreFatal.
typedef SpriteAnimation::FrameIndex FrameIndex;

// Animations "idle" (frames 0-3), "walk" (4-6) and "jump" (7-9, then 10-11
// for "land"), the sprites cycling through three ids.
void buildFourAnimations(SpriteAnimation& a) {
    for (uint64_t id : {0x1111u, 0x2222u, 0x3333u}) {
        a.addSprite(AssetID(id));
    }
    const char* names[] = {"idle", "walk", "jump", "land"};
    // The lengths put the first frames at positions 0, 4, 7 and 10.
    const int lengths[] = {4, 3, 3, 2};
    int sprite = 0;
    for (int i = 0; i < 4; ++i) {
        SpriteAnimation::AnimationIndex index = a.addAnimation(names[i]);
        EXPECT_EQ(index, i);
        for (int k = 0; k < lengths[i]; ++k) {
            // The counter runs on across animations, so the frame at position p shows sprite p %
            // 3.
            a.addFrame(index, sprite++ % 3);
        }
    }
}

TEST(SpriteAnimation, FrameIndicesAndStepping) {
    SpriteAnimation a;
    buildFourAnimations(a);
    EXPECT_EQ(a.getAnimationIndex("walk"), 1);
    EXPECT_EQ(a.getAnimationIndex(StringView("land")), 3);
    EXPECT_EQ(a.getAnimationIndex("run"), -1);
    EXPECT_EQ(a.getLength(1), 3u);
    EXPECT_EQ(a.getFirstFrame(1), 65536u + 4);
    // 131082 is 2 * 65536 + 10, so taking 3 off leaves position 7 in animation 2.
    EXPECT_EQ(a.getFirstFrame(2), 131082u - 3); // jump starts at frame 7
    EXPECT_EQ(a.getFirstFrame(3), 3 * 65536u + 10);
    // The second argument counts within the animation: walk starts at 4, so 2 gives position 6.
    EXPECT_EQ(a.getFrameIndex(1, 2), 65536u + 6);

    struct Step {
        FrameIndex from;
        SpriteAnimation::Loop loop;
        FrameIndex next;
    };
    const FrameIndex walk = 65536;
    // Loop 0 and 2 go from the last frame back to the animation's first; loop 1 gives 0xFFFFFFFF
    // there and steps as usual before it.
    const Step steps[] = {
        {walk + 4, 0, walk + 5},
        {walk + 5, 0, walk + 6},
        {walk + 6, 0, walk + 4},
        {walk + 6, 2, walk + 4},
        {walk + 6, 1, 0xFFFFFFFF},
        {walk + 5, 1, walk + 6},
        {3, 0, 0},
        {3 * 65536 + 11, 1, 0xFFFFFFFF},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(a.getNextFrame(s.from, s.loop), s.next) << s.from << " loop " << s.loop;
    }
}

TEST(SpriteAnimation, FirstFrameOfAnimationTwoStartingAtFrameTen) {
    SpriteAnimation a;
    a.addSprite(AssetID(7));
    for (int frames : {4, 6, 2}) {
        SpriteAnimation::AnimationIndex index = a.addAnimation(frames == 4 ? "a" : frames == 6 ? "b" : "c");
        for (int k = 0; k < frames; ++k) {
            // Read before the call, because addFrame makes the list longer.
            uint32_t position = a.frames.count();
            EXPECT_EQ(a.addFrame(index, 0), uint32_t(index) * 65536 + position);
        }
    }
    // Four and six frames come before it, so it starts at position 10: 2 * 65536 + 10.
    EXPECT_EQ(a.getFirstFrame(2), 131082u);
}

TEST(SpriteAnimation, SpritesAndTexturesOfFramesUseTheLow16Bits) {
    SpriteAnimation a;
    buildFourAnimations(a);
    for (uint32_t i = 0; i < 3; ++i) {
        a.spriteTextures.push_back(TextureHandle::make(5, i + 1));
    }
    EXPECT_EQ(a.getSpriteAsset(65536 + 4).value, 0x2222u); // frame 4: sprite 1
    // There is no animation 9, yet the lookup works: position 5 alone decides, giving sprite 5 % 3
    // = 2.
    EXPECT_EQ(a.getSpriteAsset(9 * 65536 + 5).value, 0x3333u);
    // Position 9 shows sprite 0, whose texture was made with index 1.
    EXPECT_EQ(a.getSpriteTexture(2 * 65536 + 9).index(), 1u);
}

TEST(SpriteAnimation, EventsByTypeAndExactFrame) {
    SpriteAnimation a;
    buildFourAnimations(a);
    const uint32_t walk5 = 65536 + 5;
    const uint64_t sound = 0xABCDEF0123456789ull;
    const uint16_t step = 0x0102;
    // The two-byte payload goes in first, so that the eight-byte one would start off its alignment
    // if it were packed right behind.
    a.addEvent(walk5, 1, &step, sizeof(step), 2);
    a.addEvent(walk5, 2, &sound, sizeof(sound), 8);
    a.addEvent(65536 + 6, 3, &step, sizeof(step), 2);

    const void* found = a.getEvent(2, walk5);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(found) % 8, 0u);
    EXPECT_EQ(memcmp(found, &sound, sizeof(sound)), 0);
    // The index counts all events in the order they were added, whatever their frame or type.
    EXPECT_EQ(a.getEventIndex(2, walk5), 1);
    EXPECT_EQ(a.getEvent(3, walk5), nullptr); // only on another frame
    EXPECT_EQ(a.getEvent(1, 5), nullptr);     // same position, another animation index
    EXPECT_EQ(a.getEventIndex(9, walk5), -1);

    a.removeAllEvents();
    EXPECT_EQ(a.getEvent(2, walk5), nullptr);
    EXPECT_EQ(a.events.count(), 0u);
}

// One payload of w words as the loader leaves it: u32 w, 4 bytes, the words.
void addPayload(SpriteAnimation& a, FrameIndex frame, int type, const std::vector<uint64_t>& words) {
    // Zero-filled, so the four bytes between w and the words are 0. No words still make a payload
    // of 8 bytes.
    std::vector<uint8_t> payload(8 + 8 * words.size(), 0);
    uint32_t w = uint32_t(words.size());
    memcpy(payload.data(), &w, 4);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!words.empty()) {
        memcpy(payload.data() + 8, words.data(), 8 * words.size());
    }
    a.addEvent(frame, type, payload.data(), payload.size(), 4);
}

// Two sprites, three frames in two animations, events with payloads of 0, 1
// and 3 words: the file byte for byte.
std::string expectedFile() {
    // The offsets and the data size count payloads as they lie in memory, 8 + 8w bytes each: 8, 16
    // and 32 bytes give offsets 0, 8 and 24 and a size of 56. In the file the four bytes after w
    // are left out, so the payloads themselves take 4 + 8w bytes there, 44 in all.
    LeBytes b;
    b.u64(0x30037bbefc915d98ull);
    b.u32(2).u32(0x89ABCDEF).u32(0x01234567).u32(5).u32(0); // sprites, low half first
    b.u32(3).u32(1).u32(0).u32(1);                          // frames
    b.u32(2).u16(0).u16(2).u16(2).u16(1);                   // animations
    b.u32(3);                                               // events
    b.u32(0).u32(1).i32(7);                                 // 0 words at 0
    b.u32(8).u32(65536 + 2).i32(-1);                        // 1 word at 8
    b.u32(24).u32(1).i32(9);                                // 3 words at 24
    b.u32(56);                                              // event data size
    b.u32(0);
    b.u32(1).u64(0x1000000000000001ull);
    b.u32(3).u64(1).u64(2).u64(0xFFFFFFFFFFFFFFFFull);
    b.u64(0x3047d0c2decd34c7ull).u32(2).text("run").text("hop"); // names
    return b.bytes;
}

void buildFileAnimation(SpriteAnimation& a) {
    a.addSprite(AssetID(0x0123456789ABCDEFull));
    a.addSprite(AssetID(5));
    SpriteAnimation::AnimationIndex run = a.addAnimation("run");
    a.addFrame(run, 1);
    a.addFrame(run, 0);
    SpriteAnimation::AnimationIndex hop = a.addAnimation("hop");
    a.addFrame(hop, 1);
    // The writer therefore has to work out the offsets itself: copied from memory they would not
    // be the 0, 8 and 24 of expectedFile.
    a.eventData.implAdd(3, 1); // payloads start elsewhere in memory than in the file
    addPayload(a, 1, 7, {});
    addPayload(a, 65536 + 2, -1, {0x1000000000000001ull});
    addPayload(a, 1, 9, {1, 2, 0xFFFFFFFFFFFFFFFFull});
}

TEST(SpriteAnimationFile, WriterGivesTheFileByteForByte) {
    SpriteAnimation a;
    buildFileAnimation(a);
    RecordingSink sink;
    BinaryS11nToken token;
    saveSpriteAnimation(sink, token, a);
    EXPECT_EQ(sink.bytes, expectedFile());
}

TEST(SpriteAnimationFile, LoaderReadsTheFile) {
    BytesSource source(expectedFile());
    BinaryS11nToken token;
    SpriteAnimation a;
    loadSpriteAnimation(source, a, token);
    // The loader must stop exactly behind the names, with nothing left over.
    EXPECT_EQ(source.position, int64_t(expectedFile().size()));

    ASSERT_EQ(a.sprites.count(), 2u);
    EXPECT_EQ(a.sprites[0].value, 0x0123456789ABCDEFull);
    EXPECT_EQ(a.getAnimationIndex("hop"), 1);
    EXPECT_EQ(a.getNextFrame(1, 0), 0u);
    // The one frame of "hop" shows sprite 1, whose id is 5.
    EXPECT_EQ(a.getSpriteAsset(a.getFirstFrame(1)).value, 5u);
    EXPECT_EQ(a.events.count(), 3u);

    struct Payload {
        int type;
        FrameIndex frame;
        std::vector<uint64_t> words;
    };
    const Payload payloads[] = {
        {7, 1, {}}, {-1, 65536 + 2, {0x1000000000000001ull}}, {9, 1, {1, 2, 0xFFFFFFFFFFFFFFFFull}}};
    for (const Payload& p : payloads) {
        auto* data = static_cast<const uint8_t*>(a.getEvent(p.type, p.frame));
        ASSERT_NE(data, nullptr) << p.type;
        uint32_t w;
        memcpy(&w, data, 4);
        ASSERT_EQ(w, p.words.size());
        std::vector<uint64_t> words(w);
        if (w) {
            memcpy(words.data(), data + 8, 8 * w);
        }
        EXPECT_EQ(words, p.words);
    }
    // 8 + 16 + 32: the loaded payloads lie without gaps, at the offsets the file gives.
    EXPECT_EQ(a.eventData.size(), 56u);

    // And written again, the same bytes.
    RecordingSink sink;
    saveSpriteAnimation(sink, token, a);
    EXPECT_EQ(sink.bytes, expectedFile());
}

TEST(SpriteAnimationFile, BrokenFilesAreFatal) {
    const std::string good = expectedFile();
    struct Broken {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string otherChunk = good;
    otherChunk[0] ^= 1;
    std::string badAnimation = good;
    // Sections before this byte: 8 for the chunk type, 20 for the sprites (count and two ids), 16
    // for the frames (count and three sprites), 4 for the animation count. Six bytes on is the low
    // byte of hop's length, and 2 + 3 is past the 3 frames.
    badAnimation[8 + 20 + 16 + 4 + 6] = 3; // "hop" runs past the 3 frames
    std::string badOffset = good;
    // Event records take 12 bytes each, offset first, so 24 bytes in is the third one's offset. 56
    // equals the data size and leaves no room even for w.
    badOffset[8 + 20 + 16 + 12 + 4 + 24] = 56; // the third payload at the end of the data
    // The third frame's sprite: 2 is one past the two sprites.
    std::string badSprite = good;
    badSprite[8 + 20 + 4 + 8] = 2;
    std::string farSprite = good;
    // Read as signed this is -1, which a test against the upper bound alone would let through.
    farSprite.replace(8 + 20 + 4 + 8, 4, "\xFF\xFF\xFF\xFF");
    // A damaged count: refused before its array is reserved.
    auto huge = [&](size_t at) { return std::string(good).replace(at, 4, "\xFF\xFF\xFF\xFF"); };
    const Broken cases[] = {
        {"truncated", good.substr(0, good.size() - 2), "Read error"},
        {"sprite count", huge(8), "Read error"},
        {"frame count", huge(8 + 20), "Read error"},
        {"animation count", huge(8 + 20 + 16), "Read error"},
        {"event count", huge(8 + 20 + 16 + 12), "Read error"},
        {"event data size", huge(8 + 20 + 16 + 12 + 4 + 36), "Read error"},
        {"payload words", huge(8 + 20 + 16 + 12 + 4 + 36 + 4 + 4 + 12), "Read error"},
        {"sprite one past", badSprite, "Invalid sprite animation"},
        {"sprite far past", farSprite, "Invalid sprite animation"},
        {"other chunk", otherChunk, "Unexpected chunk type.*"},
        {"animation", badAnimation, "Invalid sprite animation"},
        {"offset", badOffset, "Invalid sprite animation"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        // The statement runs in a child process, so a fatal stop ends the child and the loop goes
        // on. The message is used as a regular expression, which is why the brackets are escaped
        // and one message ends in ".*".
        EXPECT_DEATH(
            {
                quietFatalReports();
                BytesSource source(c.bytes);
                BinaryS11nToken token;
                SpriteAnimation a;
                loadSpriteAnimation(source, a, token);
            },
            std::string("FATAL\\[") + c.message + "\\]");
    }
}

} // namespace
