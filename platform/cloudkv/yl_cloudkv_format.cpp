/*
 * Turns a map of the store's values into the bytes of its file and back. Encoding builds the
 * records first, because the header gives their total size, then ends with a checksum over header
 * and records. Decoding goes the other way and trusts no length it reads: size, magic, version,
 * payload length and checksum are checked in turn before a record is parsed. Records gather in a
 * map of their own, which reaches the caller only once the last has passed.
 */
#include "cloudkv/yl_cloudkv_format.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t k_magic[4] = {'Y', 'L', 'K', 'V'};
// 4 bytes of magic, 4 of version, 4 of record count and 8 of payload size.
constexpr size_t k_headerBytes = 20;
constexpr size_t k_trailerBytes = 4;

// Each entry is the remainder of one byte, taken low bit first (the reflected polynomial). For
// 128, seven shifts leave 1 and the eighth step gives 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> k_crcTable = makeCrcTable();

// Low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
void putU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void putU64(std::vector<uint8_t>* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Each byte is widened before its shift: as a promoted int, a high byte of 0x80 or more would
// reach the sign bit.
uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t getU64(const uint8_t* p) {
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

// Bounds-checked reading over the payload.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;

    // Compares with what is left rather than forming `at + n`, which a length read from the file
    // could carry past the buffer. `at` never passes `end`, so the difference is not negative.
    bool has(size_t n) const { return static_cast<size_t>(end - at) >= n; }
    bool u32(uint32_t* value) {
        if (!has(4)) {
            return false;
        }
        *value = getU32(at);
        at += 4;
        return true;
    }
    bool u8(uint8_t* value) {
        if (!has(1)) {
            return false;
        }
        *value = *at++;
        return true;
    }
    bool bytes(size_t n, const uint8_t** begin) {
        if (!has(n)) {
            return false;
        }
        *begin = at;
        at += n;
        return true;
    }
};

// Returns false so that a caller can report and leave in one statement; `error` may be null.
bool fail(std::string* error, const std::string& why) {
    if (error) {
        *error = why;
    }
    return false;
}

} // namespace

uint32_t ylCloudKvFormat_crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc = k_crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> ylCloudKvFormat_encode(const YlCloudKvMap& values) {
    std::vector<uint8_t> payload;
    // The map is walked in key order, so equal maps give equal bytes. A number under the key "a"
    // takes 4 + 1 + 1 + 4 + 8 = 18 bytes, and a file of it alone 42.
    for (const auto& [key, object] : values) {
        putU32(&payload, static_cast<uint32_t>(key.size()));
        payload.insert(payload.end(), key.begin(), key.end());
        payload.push_back(static_cast<uint8_t>(object.type));
        if (object.type == YlCloudKvType::number) {
            uint64_t bits = 0;
            std::memcpy(&bits, &object.number, sizeof(bits));
            putU32(&payload, 8);
            putU64(&payload, bits);
        } else {
            putU32(&payload, static_cast<uint32_t>(object.bytes.size()));
            payload.insert(payload.end(), object.bytes.begin(), object.bytes.end());
        }
    }
    std::vector<uint8_t> file(k_magic, k_magic + 4);
    putU32(&file, k_cloudKvFormatVersion);
    putU32(&file, static_cast<uint32_t>(values.size()));
    putU64(&file, payload.size());
    file.insert(file.end(), payload.begin(), payload.end());
    putU32(&file, ylCloudKvFormat_crc32(file.data(), file.size()));
    return file;
}

bool ylCloudKvFormat_decode(const uint8_t* data, size_t size, YlCloudKvMap* out, std::string* error) {
    out->clear();
    if (size < k_headerBytes + k_trailerBytes) {
        return fail(error, "truncated (" + std::to_string(size) + " bytes)");
    }
    if (std::memcmp(data, k_magic, 4) != 0) {
        return fail(error, "not a key-value store file");
    }
    const uint32_t version = getU32(data + 4);
    if (version != k_cloudKvFormatVersion) {
        return fail(error, "unsupported version " + std::to_string(version));
    }
    const uint32_t count = getU32(data + 8);
    const uint64_t payloadBytes = getU64(data + 12);
    // Cannot wrap, since the size check above ensures at least 24 bytes, the size of a file with
    // no records.
    const uint64_t available = size - k_headerBytes - k_trailerBytes;
    if (payloadBytes > available) {
        return fail(error, "truncated (payload of " + std::to_string(payloadBytes) + " bytes, " +
                               std::to_string(available) + " present)");
    }
    if (payloadBytes < available) {
        return fail(error, "unexpected bytes after the records");
    }
    // The payload now fills exactly what lies between header and trailer, so the cast loses
    // nothing and the four checksum bytes end the input.
    const size_t checked = k_headerBytes + static_cast<size_t>(payloadBytes);
    if (ylCloudKvFormat_crc32(data, checked) != getU32(data + checked)) {
        return fail(error, "checksum mismatch");
    }
    Reader reader{data + k_headerBytes, data + checked};
    YlCloudKvMap values;
    // The count is not used to reserve memory: one that is too high ends at the first record
    // without bytes left.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t keyBytes = 0;
        const uint8_t* key = nullptr;
        uint8_t type = 0;
        uint32_t valueBytes = 0;
        const uint8_t* value = nullptr;
        if (!reader.u32(&keyBytes) || !reader.bytes(keyBytes, &key) || !reader.u8(&type) ||
            !reader.u32(&valueBytes) || !reader.bytes(valueBytes, &value)) {
            out->clear();
            return fail(error, "record " + std::to_string(i) + " runs past the end");
        }
        if (keyBytes == 0 || keyBytes > k_cloudKvMaxKeyBytes || std::memchr(key, 0, keyBytes) != nullptr) {
            return fail(error, "record " + std::to_string(i) + " has an invalid key");
        }
        YlCloudKvObject object;
        switch (static_cast<YlCloudKvType>(type)) {
            case YlCloudKvType::number: {
                if (valueBytes != 8) {
                    return fail(error, "record " + std::to_string(i) + " holds a number of " +
                                           std::to_string(valueBytes) + " bytes");
                }
                const uint64_t bits = getU64(value);
                std::memcpy(&object.number, &bits, sizeof(bits));
                break;
            }
            case YlCloudKvType::data:
            case YlCloudKvType::other:
                object.bytes.assign(value, value + valueBytes);
                break;
            default:
                return fail(error,
                            "record " + std::to_string(i) + " has unknown type " + std::to_string(type));
        }
        object.type = static_cast<YlCloudKvType>(type);
        // A repeated key is refused rather than letting one value win; the encoder cannot write
        // one, as its map holds each key once.
        if (!values.emplace(std::string(reinterpret_cast<const char*>(key), keyBytes), std::move(object))
                 .second) {
            return fail(error, "record " + std::to_string(i) + " repeats a key");
        }
    }
    // Catches a count lower than the records present.
    if (reader.at != reader.end) {
        return fail(error, "unexpected bytes after the records");
    }
    *out = std::move(values);
    return true;
}

// Looks only at magic and version, not at the checksum, as a later format may lay out the rest
// differently. `version` is written whenever the magic matches, even if the answer is false.
bool ylCloudKvFormat_isNewer(const uint8_t* data, size_t size, uint32_t* version) {
    if (size < 8 || std::memcmp(data, k_magic, 4) != 0) {
        return false;
    }
    *version = getU32(data + 4);
    return *version > k_cloudKvFormatVersion;
}
