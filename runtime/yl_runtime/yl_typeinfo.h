// Run-time descriptions of plain record types: size, alignment, name and
// fields. Nine basic types are built in; record types are registered once at
// start-up and resolve their fields' type names through the registry.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

struct YlTypeInfo;

enum : uint16_t {
    YL_FIELD_RESOLVED = 1, // `typeInfo` holds the field's type, not its name
};

struct YlFieldInfo {
    union {
        const char* typeName;
        const YlTypeInfo* typeInfo;
    };
    const char* name;
    uint16_t flags;
    uint16_t offset;
    uint16_t size; // a multiple of the type's size for arrays
};

struct YlTypeInfo {
    uint32_t size;
    uint8_t alignment;
    uint8_t fieldCount;
    YlFieldInfo* fields;
    const char* name;
    YlTypeInfo* next; // the next registered type
};

enum class YlBasicType : int32_t {
    Unknown = 0,
    Struct = 1,
    Signed = 2,
    Unsigned = 3,
    Float = 4,
    Pointer = 5,
};

// Walk events: begin and end of a record, and each field (delivered with the
// record, not the field).
enum : int32_t {
    YL_REFLECT_BEGIN = 0,
    YL_REFLECT_FIELD = 1,
    YL_REFLECT_END = 2,
};

typedef int (*YlReflectCallback)(int32_t event, void* address, const YlTypeInfo* type, void* user);
typedef int (*YlReflectConstCallback)(int32_t event, const void* address, const YlTypeInfo* type, void* user);

extern YlTypeInfo* reflect_rootTypeInfo;

void ylReflect_registerTypeInfo(YlTypeInfo* type);
const YlTypeInfo* ylReflect_lookupTypeInfo(const char* name);
const YlTypeInfo* ylReflect_fieldType(const YlFieldInfo* field);
bool ylReflect_fieldTypeEquals(const YlFieldInfo* field, const char* name);
const char* ylReflect_fieldTypeName(const YlFieldInfo* field);
bool ylReflect_fieldIsArray(const YlFieldInfo* field);
void* ylReflect_lookupFieldData(const YlTypeInfo* type, const char* fieldName, void* record);
bool ylReflect_typeContainsPadding(const YlTypeInfo* type);
// Negative when the field overlaps the previous one.
int32_t ylReflect_fieldPadding(const YlTypeInfo* type, uint32_t fieldIndex);
YlBasicType ylReflect_basicType(const YlTypeInfo* type);
bool ylReflect_forEach(void* record, const YlTypeInfo* type, YlReflectCallback callback, void* user);
bool ylReflect_forEachConst(const void* record, const YlTypeInfo* type, YlReflectConstCallback callback,
                            void* user);
void* ylReflect_serialize(const void* record, const YlTypeInfo* type, uint32_t* size, YlAllocator* allocator);
// Restores a flat form in place and returns it. A non-zero size bounds the
// reads: a form too short for its type gives null. A size of 0 reads unchecked.
void* ylReflect_deserialize(void* flat, uint32_t size, const YlTypeInfo* type);
