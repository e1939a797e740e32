// Private to the layer: shader libraries and their functions over compiled
// GL shader objects.
#pragma once

#include "metal/mtl_device_internal.h"
#include "metal/mtl_gl_internal.h"

#include <memory>
#include <string>
#include <vector>

namespace mtl::detail {

// A compiled GL shader object shared by a library and its functions.
class CompiledShader {
public:
    CompiledShader(Core* core, GLuint name) : core(core), name(name) {}
    ~CompiledShader();
    Core* core;
    GLuint name;
};

class LibraryImpl;

class FunctionImpl final : public Function {
public:
    FunctionImpl(LibraryImpl* library) : library(library) {}
    Ref<LibraryImpl> library;
    std::string name;
    FunctionType type = FunctionType::Vertex;
    std::shared_ptr<CompiledShader> shader;
};

template <> struct ImplOf<Function> { using type = FunctionImpl; };

class LibraryImpl final : public DeviceObject<Library> {
public:
    using DeviceObject::DeviceObject;
    ~LibraryImpl() override;

    struct Entry {
        std::string name;
        FunctionType type;
        std::shared_ptr<CompiledShader> shader;
    };
    std::vector<Entry> entries;
};

template <> struct ImplOf<Library> { using type = LibraryImpl; };

} // namespace mtl::detail
