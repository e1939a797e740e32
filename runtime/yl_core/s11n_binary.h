// The binary encoding of chunk streams, used for every asset and data file:
// values as their little-endian memory bytes, packed with no alignment, no
// chunk lengths and no end markers. A chunk start is its 8-byte identifier, a
// chunk end writes nothing (so closing a chunk early on loading skips
// nothing), a string is a u32 length and its bytes without NUL. Record
// layouts must match memory exactly: the bytes land in the destination as
// they are. No state: any number of threads and streams may share one token.
#pragma once

#include "yl_core/s11n.h"

namespace yorla {

class BinaryS11nToken : public S11nToken {
public:
    // One read of count x record size bytes.
    void readPOD(ByteSource& source, void* destination, uint64_t count,
                 const PODDescription& description) override;
    void readStructs(ByteSource& source, void* destination, uint64_t count, const YlTypeInfo& type) override;
    // Padding-free records in one write; otherwise element by element with
    // padding written as zero bytes.
    void writePOD(ByteSink& sink, const void* records, uint64_t count, const PODDescription& description,
                  const char* name) override;
    // Records whose fields tile them in one write; otherwise field by field
    // with the bytes in no field written as zeros.
    void writeStructs(ByteSink& sink, const void* records, uint64_t count, const YlTypeInfo& type,
                      const char* name) override;
    // Keeps the first capacity - 1 bytes and skips the rest of the stored string.
    uint64_t readString(ByteSource& source, char* buffer, uint64_t capacity) override;
    void writeString(ByteSink& sink, const char* text, uint32_t lengthHint, const char* name) override;
    uint32_t readChunkStart(ByteSource& source, uint64_t& identifier) override;
    // Does nothing: the encoding cannot skip unread content.
    void readChunkEnd(ByteSource& source, uint32_t marker) override;
    uint32_t writeChunkStart(ByteSink& sink, uint64_t identifier) override;
    // Writes nothing.
    void writeChunkEnd(ByteSink& sink, uint32_t marker) override;
};

} // namespace yorla
