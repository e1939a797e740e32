// The object layer over the runtime's compact document store: a Document owns
// one YlDocument loaded from JSON text or from the store's save image (a
// binary document) and saves it as an image; a DocumentNode is a small cursor
// for reading values; json_write writes a document as compact JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_document.h"
#include "yl_runtime/yl_json.h"

namespace yorla {

class Document {
public:
    // Nothing loaded; a null allocator becomes the default one at the first load.
    explicit Document(YlAllocator* allocator_ = nullptr)
        : root(0), document(nullptr), allocator(allocator_) {}
    ~Document() { dispose(); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Releases the held document, if any; root 0.
    void dispose();

    // The loads are for an empty Document: a held document is not released.
    // Reads the whole source as a binary document. Stops with "Invalid document
    // image" for a source under 12 bytes or whose trailer does not describe
    // exactly the source's size, or that the store refuses; with "Read error"
    // and "File too large for buffer on this platform" as streams do.
    void loadBinaryDocument(ByteSource& source);
    // Writes the image at the sink's position in one reserved step; a sink
    // that cannot make room stops with "Write error" before anything is
    // written. Nothing loaded: nothing is written.
    void saveBinaryDocument(BufferedSink& sink) const;
    // Reads one JSON value from the whole source (the parser's position and
    // line are set here; an earlier error line is cleared) and takes it as the
    // document. True when a value was read; otherwise the errors went through
    // the parser and the Document is as it was.
    bool loadJSONDocument(ByteSource& source, YlParser* parser);

    YlValue root;
    YlDocument* document;
    YlAllocator* allocator;
};

// A value of a document. The accessors trust the type where they say so.
struct DocumentNode {
    // Over the slots of an array's elements or an object's keys. A slot points
    // into the document's buffer: adding to the document ends the iteration.
    struct Iterator {
        bool operator!=(const Iterator& other) const {
            return document != other.document || slot != other.slot;
        }
        Iterator& operator++() {
            ++slot;
            return *this;
        }
        DocumentNode operator*() const { return DocumentNode::from(*slot, document); }

        YlDocument* document;
        YlValue* slot;
    };

    static DocumentNode from(YlValue value, YlDocument* document) { return DocumentNode{value, document}; }
    static DocumentNode fromRoot(YlDocument* document) { return DocumentNode{document->root, document}; }

    // Elements of an array, members of an object; 0 for any other type.
    uint32_t count() const;
    // The member with that key; a Null node when there is none or this is not
    // an object.
    DocumentNode operator[](const char* key) const;
    // The member whose key has this MurmurHash64A (seed 0); Null as above.
    DocumentNode lookup(uint64_t hash) const;
    // An array's element, an object's key; Undefined for any other type. The
    // index must be below the count (not checked).
    template <class Index, std::enable_if_t<std::is_integral_v<Index>, int> = 0>
    DocumentNode operator[](Index index) const {
        return at(size_t(index));
    }
    DocumentNode at(size_t index) const;
    // The caller knows the type: a string's text, a number's value.
    operator const char*() const;
    operator double() const;
    // False for Undefined, Null and False; true for every other value (every
    // number, 0 included).
    operator bool() const;
    // A string whose bytes equal the text.
    bool operator==(const char* text) const;
    // Interns the text and stores it as element index of this array (below the count).
    void arraySet(uint32_t index, const char* text);
    // An array's elements or an object's keys; empty for other types.
    Iterator begin() const;
    Iterator end() const;

    YlValue value;
    YlDocument* document;
};

// The document from its root as JSON without white space: numbers as "%lg"
// (six significant digits), strings with '"' and '\\' escaped and bytes below
// 32 as \u00XX; other bytes pass as they are. An empty document writes nothing.
// A sink that does not take a write whole stops with "Write error".
void json_write(ByteSink& sink, const YlDocument* document);

} // namespace yorla
