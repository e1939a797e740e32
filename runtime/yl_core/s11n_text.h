// Chunk streams as readable text. TextS11nToken supplies the value text of
// record arrays, written element by element (all values of the first element,
// record after record, then the second element, ...), each number followed by
// a space except the very last of a one-element description; padding writes
// and reads nothing. It is abstract: strings and chunks come from the derived
// token. JSONS11nToken completes it with quoted labels and brace-delimited
// chunks. Reading is positional: labels are skipped, never looked up.
#pragma once

#include "yl_core/s11n.h"

namespace yorla {

// Numbers: floats with "%g" (32 bits: six significant digits, not always
// exact) or "%lg", integers in decimal; 128-bit values as two unsigned 64-bit
// numbers, the less significant first. Another width stops with "Invalid
// component size"; a number that does not parse or fit its 8- or 16-bit type
// stops with "Error parsing value". Values may be separated by any ASCII
// whitespace when read.
class TextS11nToken : public S11nToken {
public:
    void readPOD(ByteSource& source, void* destination, uint64_t count,
                 const PODDescription& description) override;
    // Fields whose type is a signed, unsigned or float basic type are one
    // value each; other fields have no text.
    void readStructs(ByteSource& source, void* destination, uint64_t count, const YlTypeInfo& type) override;
    // The name is not used here.
    void writePOD(ByteSink& sink, const void* records, uint64_t count, const PODDescription& description,
                  const char* name) override;
    void writeStructs(ByteSink& sink, const void* records, uint64_t count, const YlTypeInfo& type,
                      const char* name) override;
};

// A chunk is '"name":{' (a bare '{' for identifier 0) and '}', each on a line;
// records are '"label":' then the value text and " ,"; a string is
// '"label":"text",'. Texts escape '"', '\', LF, CR and tab with a backslash.
// The end of a chunk skips whatever the reader left unread in it.
class JSONS11nToken : public TextS11nToken {
public:
    // Count 0 reads nothing, label included.
    void readPOD(ByteSource& source, void* destination, uint64_t count,
                 const PODDescription& description) override;
    void readStructs(ByteSource& source, void* destination, uint64_t count, const YlTypeInfo& type) override;
    // Count 0 writes nothing; a null or empty name is labelled "values".
    void writePOD(ByteSink& sink, const void* records, uint64_t count, const PODDescription& description,
                  const char* name) override;
    void writeStructs(ByteSink& sink, const void* records, uint64_t count, const YlTypeInfo& type,
                      const char* name) override;
    // Always consumes the whole entry, whatever the capacity.
    uint64_t readString(ByteSource& source, char* buffer, uint64_t capacity) override;
    // A null or empty name is labelled "value".
    void writeString(ByteSink& sink, const char* text, uint32_t lengthHint, const char* name) override;
    // The next '{' gives 0; a quoted label before it gives the name code of
    // its first 12 characters (-1 for one that is no name). At the end of the
    // data the identifier is left as it was.
    uint32_t readChunkStart(ByteSource& source, uint64_t& identifier) override;
    // Skips to the brace that closes the chunk; quoted texts are passed over.
    void readChunkEnd(ByteSource& source, uint32_t marker) override;
    uint32_t writeChunkStart(ByteSink& sink, uint64_t identifier) override;
    void writeChunkEnd(ByteSink& sink, uint32_t marker) override;
};

} // namespace yorla
