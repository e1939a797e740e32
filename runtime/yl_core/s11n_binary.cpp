/*
 * Moves record arrays between memory and a stream as raw bytes, a stored record being as long as
 * the one in memory. Reading is therefore one block copy whatever the layout. Writing is a block
 * copy only if the record has no gaps; otherwise it goes piece by piece, with zeros where the gaps
 * are, so equal values give equal output whatever the gaps held in memory.
 */
#include "yl_core/s11n_binary.h"

#include <cstring>

namespace yorla {

static const PODElement k_identifierElement{1, PODElement::Unsigned, 64};
static const PODDescription k_identifierDescription{1, &k_identifierElement};

void BinaryS11nToken::readPOD(ByteSource& source, void* destination, uint64_t count,
                              const PODDescription& description) {
    // Padding bytes are read into the destination too, so its gaps end up holding what the stream
    // stored there.
    source.read(destination, count * podRecordSize(description));
}

void BinaryS11nToken::readStructs(ByteSource& source, void* destination, uint64_t count,
                                  const YlTypeInfo& type) {
    source.read(destination, count * type.size);
}

static void writeZeros(ByteSink& sink, uint64_t n) {
    static const uint8_t zeros[64] = {};
    while (n > 0) {
        // A gap of 150 bytes goes out as 64, 64 and 22.
        uint64_t piece = n < sizeof(zeros) ? n : sizeof(zeros);
        sink.write(zeros, piece);
        n -= piece;
    }
}

void BinaryS11nToken::writePOD(ByteSink& sink, const void* records, uint64_t count,
                               const PODDescription& description, const char*) {
    if (count == 0) {
        return;
    }
    bool padded = false;
    for (uint16_t e = 0; e < description.count; ++e) {
        padded |= description.elements[e].type == PODElement::Padding;
    }
    uint64_t recordSize = podRecordSize(description);
    if (!padded) {
        sink.write(records, count * recordSize);
        return;
    }
    // For a one-byte value, 24 bits of padding and a 32-bit float, a record gives 1 byte, 3 zeros
    // and 4 bytes.
    const uint8_t* at = static_cast<const uint8_t*>(records);
    for (uint64_t r = 0; r < count; ++r) {
        for (uint16_t e = 0; e < description.count; ++e) {
            const PODElement& element = description.elements[e];
            uint64_t size = podElementSize(element);
            if (element.type == PODElement::Padding) {
                static const uint8_t zero = 0;
                for (uint64_t b = 0; b < size; ++b) {
                    sink.write(&zero, 1);
                }
            } else {
                sink.write(at, size);
            }
            // Moves over padding as well; after the last element it stands at the next record,
            // because the stride is the sum of these sizes.
            at += size;
        }
    }
}

// Fields must follow one another in offset order up to the record's end. Four-byte fields at 0 and
// 4 tile a size of 8; a one-byte field at 0 before one at 4 fails, since 4 is not 1.
static bool fieldsTile(const YlTypeInfo& type) {
    uint64_t end = 0;
    for (uint8_t f = 0; f < type.fieldCount; ++f) {
        if (type.fields[f].offset != end) {
            return false;
        }
        end = uint64_t(type.fields[f].offset) + type.fields[f].size;
    }
    return end == type.size;
}

void BinaryS11nToken::writeStructs(ByteSink& sink, const void* records, uint64_t count,
                                   const YlTypeInfo& type, const char*) {
    if (count == 0) {
        return;
    }
    if (fieldsTile(type)) {
        sink.write(records, count * type.size);
        return;
    }
    const uint8_t* record = static_cast<const uint8_t*>(records);
    for (uint64_t r = 0; r < count; ++r, record += type.size) {
        uint64_t end = 0;
        for (uint8_t f = 0; f < type.fieldCount; ++f) {
            const YlFieldInfo& field = type.fields[f];
            // Overlapping fields are outside the contract; they write no gap.
            if (field.offset > end) {
                writeZeros(sink, field.offset - end);
            }
            sink.write(record + field.offset, field.size);
            end = uint64_t(field.offset) + field.size;
        }
        // Tail padding: fields ending at 9 in a 16-byte record need 7 zeros, or the next record
        // would be read from the wrong place.
        if (type.size > end) {
            writeZeros(sink, type.size - end);
        }
    }
}

uint64_t BinaryS11nToken::readString(ByteSource& source, char* buffer, uint64_t capacity) {
    uint32_t length = 0;
    source.read(&length, sizeof(length));
    // Capacity 0 is no room at all, not an underflow into a huge one.
    if (!buffer || capacity == 0) {
        source.ignore(length);
        return 0;
    }
    // One byte is held back for the NUL: a stored length of 10 with capacity 8 keeps 7 and skips
    // 3, leaving the source at the next value.
    uint64_t n = length < capacity - 1 ? length : capacity - 1;
    source.read(buffer, n);
    source.ignore(int64_t(length - n));
    buffer[n] = 0;
    return n;
}

void BinaryS11nToken::writeString(ByteSink& sink, const char* text, uint32_t, const char*) {
    // The length comes from the text itself, which must be NUL-terminated; the hint is ignored.
    uint64_t length = strlen(text);
    uint32_t length32 = static_cast<uint32_t>(length);
    sink.write(&length32, sizeof(length32));
    sink.write(text, length);
}

uint32_t BinaryS11nToken::readChunkStart(ByteSource& source, uint64_t& identifier) {
    uint32_t marker = static_cast<uint32_t>(source.position);
    readPOD(source, &identifier, 1, k_identifierDescription);
    return marker;
}

void BinaryS11nToken::readChunkEnd(ByteSource&, uint32_t) {}

uint32_t BinaryS11nToken::writeChunkStart(ByteSink& sink, uint64_t identifier) {
    uint32_t marker = static_cast<uint32_t>(sink.position);
    writePOD(sink, &identifier, 1, k_identifierDescription, nullptr);
    return marker;
}

void BinaryS11nToken::writeChunkEnd(ByteSink&, uint32_t) {}

} // namespace yorla
