// Shader libraries: the GLSL container, its compilation, and functions.
#include "metal/mtl_library.h"
#include "metal/mtl_library_internal.h"
#include "metal/mtl_core_internal.h"
#include "metal/mtl_gl_internal.h"

#include <algorithm>
#include <cstring>

namespace mtl {

using namespace detail;

namespace {

// Packs named GLSL sources into one text, parses that text back, and compiles it into library
// objects. The text is this header line, then for each function a line such as "@vertex name"
// followed by its source. Parsing runs on the calling thread and is all or nothing; compilation
// then runs on the device thread while the caller waits. Each compiled shader is shared between
// the library and the functions looked up in it, and its GL name goes with the last owner.
constexpr std::string_view k_header = "GLSLLIB 1";

// Only ASCII passes, whatever the locale. Spaces and line breaks must stay out because they
// delimit the name in its "@" line.
bool validName(std::string_view name) {
    // all_of is true for an empty range, so an empty name has to be refused separately.
    if (name.empty()) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Every value but Vertex gives "fragment", so makeLibraryData checks the type before it calls
// this.
const char* typeWord(FunctionType type) {
    return type == FunctionType::Vertex ? "vertex" : "fragment";
}

// Callers may pass null when they do not want the reason. Nothing is written on success, so an old
// text in the string stays.
void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

} // namespace

// Returns an empty string on failure; a successful result holds at least the header line.
std::string makeLibraryData(std::span<const LibraryFunctionSource> functions, std::string* error) {
    std::string out(k_header);
    out += '\n';
    for (size_t i = 0; i < functions.size(); ++i) {
        const LibraryFunctionSource& f = functions[i];
        if (!validName(f.name)) {
            setError(error, "function name \"" + std::string(f.name) +
                                "\" is empty or holds other characters "
                                "than letters, digits and \"_\"");
            return {};
        }
        if (f.type != FunctionType::Vertex && f.type != FunctionType::Fragment) {
            setError(error,
                     "function \"" + std::string(f.name) + "\" is neither a vertex nor a fragment function");
            return {};
        }
        // Looks only at earlier functions, so each pair is compared once and the later one is
        // reported. Lookup by name returns the first match, which would hide a second one.
        for (size_t j = 0; j < i; ++j) {
            if (functions[j].name == f.name) {
                setError(error, "function name \"" + std::string(f.name) + "\" is used twice");
                return {};
            }
        }
        // The parser takes any line whose first character is "@" for a new function. The first
        // test covers the first line, the second all later ones; an "@" after leading spaces is
        // accepted.
        if (f.source.starts_with('@') || f.source.find("\n@") != std::string_view::npos) {
            setError(error, "a source line of function \"" + std::string(f.name) + "\" starts with \"@\"");
            return {};
        }
        out += '@';
        out += typeWord(f.type);
        out += ' ';
        out += f.name;
        out += '\n';
        out += f.source;
        // Without this break the next "@" line would join the last source line, as in "}@fragment
        // fs", and be read as source.
        if (!f.source.ends_with('\n')) {
            out += '\n';
        }
    }
    return out;
}

std::string makeLibraryData(std::initializer_list<LibraryFunctionSource> functions, std::string* error) {
    return makeLibraryData(std::span<const LibraryFunctionSource>(functions.begin(), functions.size()),
                           error);
}

namespace {

// Appends to `functions`, which must start empty: an empty list also means that no "@" line has
// been met yet. On failure it may be left partly filled.
bool parseInto(const void* data, size_t size, std::vector<LibraryFunctionEntry>* functions,
               std::string* error) {
    if (!data || size == 0) {
        setError(error, "the library data is empty");
        return false;
    }
    std::string_view text(static_cast<const char*>(data), size);
    // The sources later go to glShaderSource without lengths, which would end them at the first
    // NUL.
    if (text.find('\0') != std::string_view::npos) {
        setError(error, "the library data holds a NUL byte; it is not a GLSL library");
        return false;
    }
    size_t lineNumber = 0;
    size_t pos = 0;
    bool headerSeen = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line break runs to the end of the text, and `next` then ends the
        // loop.
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
        // `line` serves the tests, without its line ending; `rawLine` keeps the ending, so the
        // source is stored byte for byte.
        std::string_view rawLine = text.substr(pos, next - pos);
        pos = next;
        ++lineNumber;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!headerSeen) {
            if (line != k_header) {
                setError(error, "the data is not a GLSL library: its first line is not \"GLSLLIB 1\"");
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (line.starts_with('@')) {
            // For "@vertex main" the space is at 7, so the word is the 6 characters from 1 and the
            // name starts at 8. Without a space the name is empty and validName refuses it; a
            // second space would become part of the name and fail too.
            size_t space = line.find(' ');
            std::string_view word =
                line.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1);
            std::string_view name =
                space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
            FunctionType type;
            if (word == "vertex") {
                type = FunctionType::Vertex;
            } else if (word == "fragment") {
                type = FunctionType::Fragment;
            } else {
                setError(error, "line " + std::to_string(lineNumber) + ": \"" + std::string(word) +
                                    "\" is not a function type (vertex or fragment)");
                return false;
            }
            if (!validName(name)) {
                setError(error, "line " + std::to_string(lineNumber) + ": function name \"" +
                                    std::string(name) +
                                    "\" is empty or holds other characters than letters, digits and \"_\"");
                return false;
            }
            for (const LibraryFunctionEntry& e : *functions) {
                if (e.name == name) {
                    setError(error, "line " + std::to_string(lineNumber) + ": function name \"" +
                                        std::string(name) + "\" is used twice");
                    return false;
                }
            }
            functions->push_back({type, std::string(name), {}});
            continue;
        }
        // Blank lines are allowed between the header and the first function.
        if (functions->empty()) {
            if (!blank(line)) {
                setError(error,
                         "line " + std::to_string(lineNumber) + ": source text before the first function");
                return false;
            }
            continue;
        }
        functions->back().source += rawLine;
    }
    if (!headerSeen) {
        setError(error, "the data is not a GLSL library: its first line is not \"GLSLLIB 1\"");
        return false;
    }
    if (functions->empty()) {
        setError(error, "the library holds no function");
        return false;
    }
    for (const LibraryFunctionEntry& e : *functions) {
        if (blank(e.source)) {
            setError(error, "function \"" + e.name + "\" has no source");
            return false;
        }
    }
    return true;
}

} // namespace

bool parseLibraryData(const void* data, size_t size, std::vector<LibraryFunctionEntry>* functions,
                      std::string* error) {
    // Parsing into a local list keeps partial results from the caller: `functions` is replaced by
    // the complete list, or emptied on failure.
    std::vector<LibraryFunctionEntry> parsed;
    bool ok = parseInto(data, size, &parsed, error);
    *functions = ok ? std::move(parsed) : std::vector<LibraryFunctionEntry>{};
    return ok;
}

namespace detail {

CompiledShader::~CompiledShader() {
    // The job may run after this object is gone, so it captures a copy of the name and not `this`.
    GLuint shader = name;
    if (core->onThread()) {
        glDeleteShader(shader);
    } else {
        core->post([shader] { glDeleteShader(shader); });
    }
}

LibraryImpl::~LibraryImpl() = default;

} // namespace detail

Ref<Library> Device::newLibraryWithData(const void* data, size_t size, Ref<Error>* error) {
    std::vector<LibraryFunctionEntry> functions;
    std::string problem;
    if (!parseLibraryData(data, size, &functions, &problem)) {
        if (error) {
            *error = Error::make(ErrorCode::unsupported, problem);
        }
        return nullptr;
    }
    DeviceImpl* device = impl(this);
    Core* core = device->core();
    Ref<LibraryImpl> library = Ref<LibraryImpl>::adopt(new LibraryImpl(device));
    std::string log;
    // Capturing by reference works because run() returns only after the job has finished.
    core->run([&] {
        for (const LibraryFunctionEntry& f : functions) {
            GLuint shader =
                glCreateShader(f.type == FunctionType::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
            const char* source = f.source.c_str();
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            GLint ok = GL_FALSE;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                GLint length = 0;
                glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
                // The reported length counts the closing NUL and is 0 without a log; max() keeps
                // room for one byte. The resize below then cuts the NUL: length 12 leaves 11
                // characters.
                std::string info(size_t(std::max(length, 1)), '\0');
                glGetShaderInfoLog(shader, GLsizei(info.size()), nullptr, info.data());
                info.resize(strlen(info.c_str()));
                // Failures are collected so that one call reports them all. The text is never
                // empty, even without a driver log, so a non-empty `log` marks failure below.
                log += "function \"" + f.name + "\" (" + typeWord(f.type) + ") does not compile:\n" + info;
                if (!log.ends_with('\n')) {
                    log += '\n';
                }
                // No CompiledShader owns this name yet, so it must be deleted here.
                glDeleteShader(shader);
                continue;
            }
            library->entries.push_back({f.name, f.type, std::make_shared<CompiledShader>(core, shader)});
        }
    });
    if (!log.empty()) {
        log.pop_back();
        if (error) {
            *error = Error::make(ErrorCode::compileFailure, log);
        }
        // Dropping `library` here also frees the shaders that did compile.
        return nullptr;
    }
    return library;
}

Device* Library::device() const {
    return static_cast<const LibraryImpl*>(this)->device.get();
}

// The match is exact and ignores the function type. Each call makes a new object that shares the
// compiled shader and holds a reference to the library, which keeps the device alive too.
Ref<Function> Library::newFunctionWithName(std::string_view name) {
    LibraryImpl* library = impl(this);
    for (const LibraryImpl::Entry& e : library->entries) {
        if (e.name == name) {
            Ref<FunctionImpl> f = Ref<FunctionImpl>::adopt(new FunctionImpl(library));
            f->name = e.name;
            f->type = e.type;
            f->shader = e.shader;
            return f;
        }
    }
    return nullptr;
}

// Copies the names in the order of the library data.
std::vector<std::string> Library::functionNames() const {
    std::vector<std::string> names;
    for (const LibraryImpl::Entry& e : static_cast<const LibraryImpl*>(this)->entries) {
        names.push_back(e.name);
    }
    return names;
}

// A function has no device reference of its own and reaches the device through its library.
Device* Function::device() const {
    return static_cast<const FunctionImpl*>(this)->library->device.get();
}
// The reference is valid only as long as the function lives.
const std::string& Function::name() const {
    return static_cast<const FunctionImpl*>(this)->name;
}
FunctionType Function::functionType() const {
    return static_cast<const FunctionImpl*>(this)->type;
}

} // namespace mtl
