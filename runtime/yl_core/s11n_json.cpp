/*
 * Wraps the value text of the base class in labels, commas and braces, and finds its way back
 * through them when reading. Reads go forward from mark to mark: a label's quotes and colon, then
 * the content, then the comma that ends the entry. So they must be made in the order of the writes
 * and with the same counts. A chunk start leaves the source just after the opening brace, where
 * the reads of its content begin.
 */
#include <cstring>

#include "yl_core/s11n_text.h"
#include "yl_core/text_reader.h"
#include "yl_core/text_writer.h"
#include "yl_runtime/yl_hash.h"

namespace yorla {

// The name is written without escapes, so it must hold no quote: skipLabel takes the next quote as
// the label's end.
static void writeLabel(TextWriter& writer, const char* name, const char* fallback) {
    writer.write("\"");
    writer.write(name && name[0] ? name : fallback);
    writer.write("\":");
}

// Up to and including the colon after a label.
static void skipLabel(TextReader& reader) {
    // The first quote opens the label and the second closes it; whatever stands before the label
    // is passed over.
    reader.ignoreUntil('"');
    reader.ignoreUntil('"');
    reader.ignoreUntil(':');
}

void JSONS11nToken::writePOD(ByteSink& sink, const void* records, uint64_t count,
                             const PODDescription& description, const char* name) {
    // readPOD returns early for 0 as well; a label written here would be taken for the next
    // entry's.
    if (count == 0) {
        return;
    }
    TextWriter writer(sink);
    writeLabel(writer, name, "values");
    TextS11nToken::writePOD(sink, records, count, description, name);
    // This comma is where readPOD stops. One unsigned value 7 named size gives "size":7 , on its
    // line.
    writer.write(" ,\n");
}

void JSONS11nToken::writeStructs(ByteSink& sink, const void* records, uint64_t count, const YlTypeInfo& type,
                                 const char* name) {
    if (count == 0) {
        return;
    }
    TextWriter writer(sink);
    writeLabel(writer, name, "values");
    TextS11nToken::writeStructs(sink, records, count, type, name);
    writer.write(" ,\n");
}

void JSONS11nToken::readPOD(ByteSource& source, void* destination, uint64_t count,
                            const PODDescription& description) {
    if (count == 0) {
        return;
    }
    TextReader reader(source);
    skipLabel(reader);
    TextS11nToken::readPOD(source, destination, count, description);
    reader.ignoreUntil(',');
}

void JSONS11nToken::readStructs(ByteSource& source, void* destination, uint64_t count,
                                const YlTypeInfo& type) {
    if (count == 0) {
        return;
    }
    TextReader reader(source);
    skipLabel(reader);
    TextS11nToken::readStructs(source, destination, count, type);
    reader.ignoreUntil(',');
}

// The escape letter for a byte that cannot stand in a quoted text, or 0.
static char escapeFor(char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        default:
            return 0;
    }
}

void JSONS11nToken::writeString(ByteSink& sink, const char* text, uint32_t, const char* name) {
    TextWriter writer(sink);
    writeLabel(writer, name, "value");
    writer.write("\"");
    // Marks the start of the text not yet written. For a"b the loop writes a, then the escaped
    // quote, and the b goes out after the loop.
    const char* run = text;
    for (const char* p = text; *p; ++p) {
        char letter = escapeFor(*p);
        if (letter) {
            sink.write(run, uint64_t(p - run));
            char escaped[2] = {'\\', letter};
            sink.write(escaped, 2);
            run = p + 1;
        }
    }
    sink.write(run, strlen(run));
    writer.write("\",\n");
}

// Reads the rest of a quoted text through its closing unescaped quote (or to
// the end of the data), unescaping; each character goes to keep(c).
template <class Keep> static void readQuoted(TextReader& reader, Keep keep) {
    while (!reader.eof()) {
        char c = char(reader.readChar());
        if (c == '"') {
            return;
        }
        if (c != '\\' || reader.eof()) {
            keep(c);
            continue;
        }
        char letter = char(reader.readChar());
        switch (letter) {
            case 'n':
                keep('\n');
                break;
            case 'r':
                keep('\r');
                break;
            case 't':
                keep('\t');
                break;
            case '"':
            case '\\':
                keep(letter);
                break;
            default: // not one this token writes: kept as it stands
                keep('\\');
                keep(letter);
                break;
        }
    }
}

uint64_t JSONS11nToken::readString(ByteSource& source, char* buffer, uint64_t capacity) {
    TextReader reader(source);
    skipLabel(reader);
    reader.ignoreUntil('"');
    // One byte is kept back for the NUL. Characters past the room are still read but dropped:
    // capacity 4 and the text hello store hel and return 3.
    uint64_t room = buffer && capacity > 0 ? capacity - 1 : 0;
    uint64_t stored = 0;
    readQuoted(reader, [&](char c) {
        if (stored < room) {
            buffer[stored++] = c;
        }
    });
    if (buffer && capacity > 0) {
        buffer[stored] = 0;
    }
    // Searched from behind the closing quote, so commas inside the text do not end the entry.
    reader.ignoreUntil(',');
    return stored;
}

uint32_t JSONS11nToken::readChunkStart(ByteSource& source, uint64_t& identifier) {
    uint32_t marker = static_cast<uint32_t>(source.position);
    TextReader reader(source);
    while (!reader.eof()) {
        char c = char(reader.readChar());
        if (c == '{') {
            identifier = 0;
            return marker;
        }
        if (c != '"') {
            continue;
        }
        // The name: at most 12 characters of the rest of the line, up to a quote.
        char name[13];
        uint64_t count = 0;
        int64_t start = source.position;
        reader.readLine(name, sizeof(name), &count);
        uint64_t length = strlen(name);
        const char* quote = static_cast<const char*>(memchr(name, '"', length));
        if (quote) {
            length = uint64_t(quote - name);
            // Goes back to just after the closing quote, since readLine may have taken the brace
            // too: in mesh":{ the quote is at 4, so reading resumes at start + 5. Without this the
            // search below could run on to a later brace.
            source.position = start + int64_t(length) + 1;
        }
        reader.ignoreUntil('{');
        identifier = ylHash_cc12Encode(name, name + length);
        return marker;
    }
    return marker;
}

void JSONS11nToken::readChunkEnd(ByteSource& source, uint32_t) {
    TextReader reader(source);
    // readChunkStart has taken the opening brace, hence 1; a nested chunk raises it to 2 and its
    // end brings it back. The source must not stand inside a quoted text here, or the closing
    // quote would count as an opening one.
    int64_t depth = 1;
    while (depth > 0 && !reader.eof()) {
        char c = char(reader.readChar());
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        } else if (c == '"') {
            // Braces inside labels and texts are not structure.
            readQuoted(reader, [](char) {});
        }
    }
}

uint32_t JSONS11nToken::writeChunkStart(ByteSink& sink, uint64_t identifier) {
    uint32_t marker = static_cast<uint32_t>(sink.position);
    TextWriter writer(sink);
    // Identifier 0 gets no label, and readChunkStart gives 0 back for a bare brace.
    if (identifier != 0) {
        char name[16];
        ylHash_cc12Decode(identifier, name, 13);
        writer.write("\"");
        writer.write(name);
        writer.write("\":");
    }
    writer.write("{\n");
    return marker;
}

void JSONS11nToken::writeChunkEnd(ByteSink& sink, uint32_t) {
    TextWriter(sink).write("}\n");
}

} // namespace yorla
