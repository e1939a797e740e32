// The shader library container that `Device::newLibraryWithData` reads:
//
//   GLSLLIB 1
//   @vertex vertexMain
//   #version 450
//   ...
//   @fragment fragmentMain
//   #version 450
//   ...
//
// UTF-8 text in lines ending in "\n" (a "\r" before it is dropped). The first
// line names the format. A line that starts with "@" opens a function: its type
// ("vertex" or "fragment"), one space and its name (letters, digits and "_",
// unique in the container); the lines up to the next such line, or the end,
// are its GLSL 4.50 source. GLSL has no use for "@", so no source line starts
// with one.
#pragma once

#include "metal/mtl_types.h"

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mtl {

struct LibraryFunctionSource {
    FunctionType type;
    std::string_view name;
    std::string_view source;
};

struct LibraryFunctionEntry {
    FunctionType type;
    std::string name;
    std::string source;
};

// Builds a container. Empty, with `*error` filled, when a name is empty,
// repeated or holds other characters, or a source line starts with "@".
std::string makeLibraryData(std::span<const LibraryFunctionSource> functions, std::string* error = nullptr);
std::string makeLibraryData(std::initializer_list<LibraryFunctionSource> functions,
                            std::string* error = nullptr);

// Reads a container without compiling it. False, with `*error` filled, when
// the data is not a well-formed container.
bool parseLibraryData(const void* data, size_t size, std::vector<LibraryFunctionEntry>* functions,
                      std::string* error);

} // namespace mtl
