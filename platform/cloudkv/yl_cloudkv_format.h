// The store's file: a header, length-prefixed records and a checksum.
//
//   "YLKV"  u32 version  u32 record count  u64 payload bytes
//   records: u32 key bytes, key, u8 type, u32 value bytes, value
//   u32 CRC-32 of everything before it
//
// Integers are little-endian; a number is an IEEE-754 double of 8 bytes; an
// other value holds its text.
#pragma once

#include "cloudkv/yl_cloudkv.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

using YlCloudKvMap = std::map<std::string, YlCloudKvObject>;

constexpr uint32_t k_cloudKvFormatVersion = 1;
// Larger files are not read: the store's quota keeps real ones far smaller.
constexpr size_t k_cloudKvMaxFileBytes = 16u << 20;

std::vector<uint8_t> ylCloudKvFormat_encode(const YlCloudKvMap& values);
// Never reads outside [data, data + size); on failure `error` says why and
// `out` is left empty.
bool ylCloudKvFormat_decode(const uint8_t* data, size_t size, YlCloudKvMap* out, std::string* error);
uint32_t ylCloudKvFormat_crc32(const uint8_t* data, size_t size);
// True when the bytes start a store file of a later format than this build
// reads; `version` gets its number.
bool ylCloudKvFormat_isNewer(const uint8_t* data, size_t size, uint32_t* version);
