// libFuzzer target: IVF files of VP8 frames, opened as a video, decoded frame
// by frame with each frame's planes uploaded to a device that reads them as
// the GPU back end would, rows by the plane textures' height.
#include "../../yl_graphics/fuzz/reading_device.h"
#include "fuzz_support.h"
#include "yl_audio/video_stream.h"
#include "yl_core/byte_stream.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ylfuzz::ReadingDevice s_device;
    BufferedSource source(data, int64_t(size));
    VideoStream* video = new VideoStream;
    bool graphics = false;
    bool whole = ylfuzz::guard([&] {
        if (!video->open(&source)) {
            return;
        }
        video->createGraphics(&s_device);
        graphics = true;
        video->convertFrameToRGB();
        for (int frame = 0; frame < 32 && video->decodeNextFrame(); ++frame) {
            video->convertFrameToRGB();
        }
        video->jumpToFirstFrame();
        video->decodeNextFrame();
    });
    if (whole || graphics) {
        ylfuzz::guard([&] { video->destroyGraphics(); });
    }
    delete video;
    return 0;
}
