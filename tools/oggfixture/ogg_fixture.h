// Small Ogg Vorbis files written by the encoder library in memory: a tone or
// noise of a given shape, each file kept as its pages so that a copy can
// leave one out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace oggfixture {

// Encodes generated sound to Ogg Vorbis in memory and offers callbacks for reading such bytes back
// through vorbisfile. encode() pushes samples through the Vorbis analysis, packs the packets into
// Ogg pages and stores each page as a separate entry. bytes() joins the pages into one file and
// can drop one by index, while the default of -1 keeps them all. A Memory points at such joined
// bytes and holds the read position that the callbacks share. The three functions at the end
// encode on first use and then return the same object.
struct Encoded {
    std::vector<std::vector<uint8_t>> pages;
    uint64_t frames = 0;

    std::vector<uint8_t> bytes(int64_t skipPage = -1) const {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (int64_t(i) != skipPage) {
                out.insert(out.end(), pages[i].begin(), pages[i].end());
            }
        }
        return out;
    }
};

// A sine tone, or white noise from a fixed seed.
inline Encoded encode(int channels, long rate, double seconds, bool noise, float quality = 0.2f) {
    Encoded result;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, quality);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The fixed stream serial number goes into each page header, so repeated runs do not differ
    // there.
    ogg_stream_init(&stream, 7);

    // A page points into memory owned by the stream, which later calls reuse, so header and body
    // are copied at once.
    auto keep = [&](const ogg_page& page) {
        std::vector<uint8_t> bytes(page.header, page.header + page.header_len);
        bytes.insert(bytes.end(), page.body, page.body + page.body_len);
        result.pages.push_back(bytes);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing forces the three header packets out now, so that audio starts on a fresh page as
    // Vorbis in Ogg requires.
    while (ogg_stream_flush(&stream, &page)) {
        keep(page);
    }

    // The fraction is cut off. Half a second at 22050 gives 11025 frames, fed as ten chunks of
    // 1024 and one of 785.
    uint64_t total = uint64_t(seconds * double(rate));
    uint64_t done = 0;
    uint32_t seed = 12345;
    const int chunk = 1024;
    bool ended = false;
    while (!ended) {
        int n = int(total - done < chunk ? total - done : chunk);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input is over. It then marks the
            // last packet, whose page ends the outer loop.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < channels; ++c) {
                    float value;
                    if (noise) {
                        seed = seed * 1664525u + 1013904223u;
                        // The shift keeps the top 24 bits with their sign, so the division gives
                        // -1 up to just under 1, and halving it leaves -0.5 to 0.5. The seed moves
                        // on for each channel, so the channels differ.
                        value = float(int32_t(seed) >> 8) / float(1 << 23) * 0.5f;
                    } else {
                        // The phase comes from the absolute frame number, so the tone runs on
                        // without a jump between chunks.
                        value = 0.4f * float(std::sin(2.0 * M_PI * 440.0 * double(done + i) / double(rate)));
                    }
                    buffer[c][i] = value;
                }
            }
            vorbis_analysis_wrote(&dsp, n);
            done += uint64_t(n);
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // With no packet passed in, the coded block goes through the bitrate calls below,
            // which hand the packets out.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    keep(page);
                    ended = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    result.frames = total;
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    // Cleared last, because clearing the dsp state still reads it.
    vorbis_info_clear(&info);
    return result;
}

// vorbisfile's own reading over plain memory: the peer the stream is held against.
struct Memory {
    // Borrowed: the vector has to outlive the reading.
    const std::vector<uint8_t>* bytes;
    // Stays within 0 to the size, as reads are cut short and seeks outside are refused; the
    // subtraction in memoryRead relies on it.
    size_t at;
};

inline size_t memoryRead(void* ptr, size_t size, size_t count, void* data) {
    Memory* m = static_cast<Memory*>(data);
    size_t n = std::min(size * count, m->bytes->size() - m->at);
    memcpy(ptr, m->bytes->data() + m->at, n);
    m->at += n;
    return n;
}

// The end itself is a valid target. A refused seek leaves the position as it was.
inline int memorySeek(void* data, ogg_int64_t offset, int whence) {
    Memory* m = static_cast<Memory*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(m->bytes->size())) {
        return -1;
    }
    m->at = size_t(target);
    return 0;
}

inline long memoryTell(void* data) {
    return long(static_cast<Memory*>(data)->at);
}

// The close entry is null because the bytes belong to the caller.
inline const ov_callbacks k_memoryCallbacks = {memoryRead, memorySeek, nullptr, memoryTell};

// The files the tests share, made once per process.
inline const Encoded& monoTone() {
    static const Encoded file = encode(1, 22050, 0.5, false);
    return file;
}
inline const Encoded& stereoTone() {
    static const Encoded file = encode(2, 44100, 1.0, false);
    return file;
}
inline const Encoded& stereoNoise() {
    static const Encoded file = encode(2, 44100, 15.0, true, 0.4f);
    return file;
}

} // namespace oggfixture
