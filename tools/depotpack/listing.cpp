/*
 * Reads a JSON listing into a DepotBuilder: the settings, the texts, and the assets with their
 * files' bytes loaded into memory. The error string doubles as the state: reading goes on while it
 * is empty, and once a message is in it the remaining steps do nothing. Relative file names are
 * taken from the listing's own directory. On failure the builder may already hold settings, texts
 * and earlier assets. Rules that span several assets, such as unique IDs, are left to the
 * builder's own check.
 */
#include "depotpack/listing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yl_core/string_functions.h"
#include "yl_runtime/yl_json.h"

namespace yorla {

// The error must not be null here, since the message is stored without a test.
static bool fail(std::string* error, std::string message) {
    *error = std::move(message);
    return false;
}

// Replaces the contents of bytes. A file that cannot be opened leaves them untouched, while a read
// error part way leaves what was read so far.
static bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart and
    // must be asked before the file is closed.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// For the listing "lists/a.json", the file "img/x.bin" becomes "lists/img/x.bin". An absolute path
// stays as it is, and so does any path when the listing's name has no directory part.
static std::string besideListing(const std::string& listingPath, const std::string& file) {
    if (!file.empty() && file[0] == '/') {
        return file;
    }
    size_t slash = listingPath.find_last_of('/');
    return slash == std::string::npos ? file : listingPath.substr(0, slash + 1) + file;
}

// The parser reports through a callback without a user pointer.
static std::string* s_parseMessage;

// Keeps the first message of a parse and drops later ones. s_parseMessage must point at a string
// for as long as the parser runs.
static int keepParseMessage(YlParser*, const char* message) {
    if (s_parseMessage->empty()) {
        *s_parseMessage = message;
    }
    return 0;
}

// Reads listing members by name, type-checked; the first fault sticks.
class Reader {
public:
    // Borrows both pointers, which must outlive the reader. The error must be empty at this point,
    // because any text in it counts as an earlier fault.
    Reader(YlDocument* document, std::string* error) : m_document(document), m_error(error) {}

    bool ok() const { return m_error->empty(); }

    // An object's keys must all be known.
    void checkKeys(YlValue object, std::initializer_list<const char*> known, const std::string& where) {
        YlValue* keys;
        YlValue* values;
        uint32_t n = ylDocument_toObject(m_document, object, &keys, &values);
        // The loop ends at the first unknown key, since the message it sets makes ok() false.
        for (uint32_t i = 0; i < n && ok(); ++i) {
            const char* key = ylDocument_toString(m_document, keys[i]);
            bool found = false;
            for (const char* name : known) {
                found = found || strcmp(name, key) == 0;
            }
            if (!found) {
                *m_error = where + ": unknown key \"" + key + "\"";
            }
        }
    }

    // Absent members leave the value as it was.
    void string(YlValue object, const char* key, std::string& value, const std::string& where,
                bool required) {
        // After an earlier fault get returns null, so the value is left alone and the first
        // message survives.
        YlValue member = get(object, key, where, required);
        if (member == YlValue_Null) {
            return;
        }
        if (ylValue_type(member) != YL_TYPE_STRING) {
            *m_error = where + ": \"" + key + "\" must be a string";
            return;
        }
        value = ylDocument_toString(m_document, member);
    }

    void boolean(YlValue object, const char* key, bool& value, const std::string& where) {
        YlValue member = get(object, key, where, false);
        if (member == YlValue_Null) {
            return;
        }
        // Only the two JSON literals are accepted; a number or the string "true" is refused.
        if (member != YlValue_True && member != YlValue_False) {
            *m_error = where + ": \"" + key + "\" must be true or false";
            return;
        }
        value = member == YlValue_True;
    }

    void strings(YlValue object, const char* key, std::vector<std::string>& values,
                 const std::string& where) {
        YlValue member = get(object, key, where, false);
        if (member == YlValue_Null) {
            return;
        }
        YlValue* elements;
        // A member that is not an array gives n = 0, so elements is not read before it is set.
        // allStrings then starts out false and the member is refused, whereas an empty array
        // passes and adds nothing.
        uint32_t n =
            ylValue_type(member) == YL_TYPE_ARRAY ? ylDocument_toArray(m_document, member, &elements) : 0;
        bool allStrings = ylValue_type(member) == YL_TYPE_ARRAY;
        for (uint32_t i = 0; i < n; ++i) {
            allStrings = allStrings && ylValue_type(elements[i]) == YL_TYPE_STRING;
        }
        if (!allStrings) {
            *m_error = where + ": \"" + key + "\" must be an array of strings";
            return;
        }
        // Appending waits until all elements have been checked, so a mixed array adds none of its
        // strings.
        for (uint32_t i = 0; i < n; ++i) {
            values.push_back(ylDocument_toString(m_document, elements[i]));
        }
    }

    YlValue get(YlValue object, const char* key, const std::string& where, bool required) {
        // This test makes the first fault stick: once there is a message, lookups do nothing and
        // cannot replace it.
        if (!ok()) {
            return YlValue_Null;
        }
        YlValue member = ylDocument_objectGet(m_document, object, key);
        if (member == YlValue_Null && required) {
            *m_error = where + ": \"" + key + "\" is missing";
        }
        return member;
    }

private:
    YlDocument* m_document;
    std::string* m_error;
};

// 0x and 1 to 16 hexadecimal digits.
static bool parseHex(const std::string& text, uint64_t* value) {
    // Sizes 3 to 18 are the prefix plus 1 to 16 digits, so the value always fits 64 bits. The
    // digits are checked beforehand because strtoull would accept a sign or leading blanks and
    // stop quietly at a wrong character.
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') ||
        text.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) {
        return false;
    }
    *value = strtoull(text.c_str() + 2, nullptr, 16);
    return true;
}

// A name, or 0x and up to 16 hexadecimal digits.
static bool parseType(const std::string& text, uint64_t* type) {
    // Text that starts with 0x and goes on is not tried as a name: "0xyz" is refused, not encoded.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseHex(text, type);
    }
    if (!cc12_isValid(StringView(text.data(), text.size()))) {
        return false;
    }
    *type = cc12_encode(StringView(text.data(), text.size()));
    return true;
}

static bool readTexts(const std::string& path, std::vector<std::string>& texts, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) {
        return fail(error, "l10n: cannot read " + path + ": " + strerror(errno));
    }
    DynArray<StringView> lines;
    str_splitLines(StringView(reinterpret_cast<const char*>(bytes.data()), bytes.size()), lines);
    for (const StringView& line : lines) {
        // Empty lines give no text. The others are copied, because the views point into a buffer
        // that ends with this function.
        if (line.size != 0) {
            texts.emplace_back(line.data, line.size);
        }
    }
    return true;
}

static bool readAsset(Reader& reader, YlValue object, const std::string& listingPath, size_t index,
                      PackAsset& asset, std::string* error) {
    std::string where = "asset " + std::to_string(index);
    if (ylValue_type(object) != YL_TYPE_OBJECT) {
        return fail(error, where + ": must be an object");
    }
    reader.checkKeys(object, {"path", "type", "file", "blob", "compress", "deps", "id"}, where);
    // The path is read ahead of the other members so that the messages after it can name the asset
    // by path as well as by index.
    reader.string(object, "path", asset.path, where, true);
    if (!reader.ok()) {
        return false;
    }
    where += " (" + asset.path + ")";
    std::string type, file, id;
    reader.string(object, "type", type, where, true);
    reader.string(object, "id", id, where, false);
    reader.string(object, "file", file, where, true);
    reader.string(object, "blob", asset.blob, where, false);
    reader.boolean(object, "compress", asset.compress, where);
    reader.strings(object, "deps", asset.dependencies, where);
    if (!reader.ok()) {
        return false;
    }
    if (!parseType(type, &asset.type)) {
        return fail(error, where + ": the type \"" + type + "\" is neither a name nor a 0x number");
    }
    // An absent or empty id leaves asset.id at 0, which the builder replaces with the ID of the
    // path. An explicit "0x0" is therefore refused. parseHex has to run first, as it sets the
    // value that is compared with 0.
    if (!id.empty() && (!parseHex(id, &asset.id) || asset.id == 0)) {
        return fail(error, where + ": the id \"" + id + "\" is not a non-zero 0x number");
    }
    std::string filePath = besideListing(listingPath, file);
    if (!readFile(filePath, asset.bytes)) {
        return fail(error, where + ": cannot read " + filePath + ": " + strerror(errno));
    }
    return true;
}

bool readListing(const std::string& listingPath, DepotBuilder& builder, std::string* error) {
    std::vector<uint8_t> text;
    if (!readFile(listingPath, text)) {
        return fail(error, "cannot read the listing " + listingPath + ": " + strerror(errno));
    }
    // The parser is given a pointer without a length, so the text has to end with a zero.
    text.push_back(0);
    std::string parseMessage;
    s_parseMessage = &parseMessage;
    YlParser parser = {reinterpret_cast<const char*>(text.data()), 1, 0, keepParseMessage};
    YlDocument* document = ylDocument_create(nullptr);
    YlValue root = ylParse_jsonValue(&parser, document);
    // The pointer is reset because the string it refers to is local to this call.
    s_parseMessage = nullptr;
    // Text left by the caller would look like a fault to the Reader and would make the final
    // result false.
    error->clear();
    if (parser.errorLine != 0) {
        fail(error, "listing line " + std::to_string(parser.errorLine) + ": " + parseMessage);
    } else if (ylValue_type(root) != YL_TYPE_OBJECT) {
        fail(error, "the listing must be a JSON object");
    } else {
        Reader reader(document, error);
        reader.checkKeys(root, {"spec", "root", "l10n", "assets"}, "listing");
        reader.string(root, "spec", builder.spec, "listing", false);
        reader.string(root, "root", builder.root, "listing", false);
        std::string l10n;
        reader.string(root, "l10n", l10n, "listing", false);
        YlValue assets = reader.get(root, "assets", "listing", true);
        // A missing "assets" has already been reported by get, so the type is tested only while
        // there is no fault.
        if (reader.ok() && ylValue_type(assets) != YL_TYPE_ARRAY) {
            fail(error, "listing: \"assets\" must be an array");
        }
        if (reader.ok() && !l10n.empty()) {
            // The result can be ignored: a failure leaves its message in error, which the reader
            // tests next.
            readTexts(besideListing(listingPath, l10n), builder.texts, error);
        }
        YlValue* elements;
        // After any fault n is 0, so elements is not read without having been set.
        uint32_t n = reader.ok() ? ylDocument_toArray(document, assets, &elements) : 0;
        for (uint32_t i = 0; i < n && reader.ok(); ++i) {
            PackAsset asset;
            // The array moves when the document grows; nothing here adds to it.
            if (readAsset(reader, elements[i], listingPath, i, asset, error)) {
                // An asset is added only when it was read completely. A failed one leaves a
                // message, which also ends the loop.
                builder.assets.push_back(std::move(asset));
            }
        }
    }
    // Success and failure both pass through here, so the document is freed in either case. The
    // builder keeps its own copies of the strings and needs nothing from it afterwards.
    ylDocument_destroy(document);
    return error->empty();
}

} // namespace yorla
