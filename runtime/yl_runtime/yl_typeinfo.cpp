/*
 * Keeps a list of type descriptions, links their fields to the types they name, and uses them to
 * walk, flatten and restore records. Registration adds a type and resolves what field names it
 * can; lookups search the built-in scalars first, then the list. One recursive walk reports
 * structures and fields to a callback, and both flattening and restoring are callbacks on it.
 * Nothing here locks the shared list.
 */
#include "yl_runtime/yl_typeinfo.h"

#include <cstring>
#include <type_traits>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

// Head of the registered types, newest first, linked through each type's own `next`. The list
// stores no copies, so a registered type must stay alive.
YlTypeInfo* reflect_rootTypeInfo = nullptr;

namespace {

struct BuiltinType {
    YlTypeInfo info;
    YlBasicType basic;
};

// Compared in this order by lookups.
const BuiltinType k_builtinTypes[] = {
    {{1, 1, 0, nullptr, "int8_t", nullptr}, YlBasicType::Signed},
    {{2, 2, 0, nullptr, "int16_t", nullptr}, YlBasicType::Signed},
    {{4, 4, 0, nullptr, "int32_t", nullptr}, YlBasicType::Signed},
    {{1, 1, 0, nullptr, "uint8_t", nullptr}, YlBasicType::Unsigned},
    {{2, 2, 0, nullptr, "uint16_t", nullptr}, YlBasicType::Unsigned},
    {{4, 4, 0, nullptr, "uint32_t", nullptr}, YlBasicType::Unsigned},
    {{1, 1, 0, nullptr, "char", nullptr}, YlBasicType::Signed},
    {{4, 4, 0, nullptr, "int", nullptr}, YlBasicType::Signed},
    {{4, 4, 0, nullptr, "float", nullptr}, YlBasicType::Float},
};

// A name that is not found yet is left unresolved, and a later registration tries again.
void reflect_resolveFields(YlTypeInfo* type) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        YlFieldInfo* field = &type->fields[i];
        if (field->flags & YL_FIELD_RESOLVED) {
            continue;
        }
        const YlTypeInfo* found = ylReflect_lookupTypeInfo(field->typeName);
        if (found) {
            field->typeInfo = found;
            field->flags |= YL_FIELD_RESOLVED;
        }
    }
}

// One walk serves both the mutable and the read-only form; the callback sees
// the address as the caller's form.
template <typename Address, typename Callback>
bool reflect_walk(Address address, const YlTypeInfo* type, Callback callback, void* user) {
    // Scalars and pointers end the recursion without a callback of their own; the enclosing
    // structure's events already cover them. For a structure A with an int field and a structure
    // field B holding one float, the events are BEGIN A, FIELD A, FIELD A, BEGIN B, FIELD B, END
    // B, END A.
    YlBasicType basic = ylReflect_basicType(type);
    if (basic == YlBasicType::Signed || basic == YlBasicType::Unsigned || basic == YlBasicType::Float ||
        basic == YlBasicType::Pointer) {
        return true;
    }
    if (basic != YlBasicType::Struct) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Cannot walk a value of unknown type '%s'",
                               type && type->name ? type->name : "(null)");
    }
    if (!callback(YL_REFLECT_BEGIN, address, type, user)) {
        return false;
    }
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const YlFieldInfo* field = &type->fields[i];
        const YlTypeInfo* fieldType = ylReflect_fieldType(field);
        // The field event carries the enclosing structure's address and type, not the field's.
        if (!callback(YL_REFLECT_FIELD, address, type, user)) {
            return false;
        }
        // A pointer field also needs a type registered under its full name, such as 'Foo*', since
        // the built-in table has no pointers.
        if (!fieldType) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Cannot walk field '%s' of '%s': unknown type '%s'",
                                   field->name, type->name, ylReflect_fieldTypeName(field));
        }
        using Byte =
            std::conditional_t<std::is_const_v<std::remove_pointer_t<Address>>, const uint8_t, uint8_t>;
        // The nested result is dropped: a callback that returns false inside a nested structure
        // ends that structure only, and the outer walk goes on with its next field.
        reflect_walk(static_cast<Address>(static_cast<Byte*>(address) + field->offset), fieldType, callback,
                     user);
    }
    return callback(YL_REFLECT_END, address, type, user) != 0;
}

struct FlatWriter {
    uint8_t* output; // null while measuring
    uint64_t size;
};

// Appends the whole structure at each BEGIN, so a nested structure is written twice: inside its
// parent and again on its own. A 16-byte structure holding an 8-byte one flattens to 24 bytes.
// Without an output it only adds up the size.
int reflect_flatten(int32_t event, const void* address, const YlTypeInfo* type, void* user) {
    if (event != YL_REFLECT_BEGIN) {
        return 1;
    }
    FlatWriter* writer = static_cast<FlatWriter*>(user);
    if (writer->output) {
        memcpy(writer->output + writer->size, address, type->size);
    }
    writer->size += type->size;
    return 1;
}

// The cursor moves through the flat form in the order the writer produced it. The cutShort flag
// stays set once raised, so later structures copy nothing.
struct FlatReader {
    const uint8_t* cursor;
    const uint8_t* end; // null: the size is not known and nothing is checked
    bool cutShort;
};

int reflect_unflatten(int32_t event, void* address, const YlTypeInfo* type, void* user) {
    if (event != YL_REFLECT_BEGIN) {
        return 1;
    }
    FlatReader* reader = static_cast<FlatReader*>(user);
    // A flat form too short for its type stops the walk instead of reading past it.
    if (reader->cutShort ||
        (reader->end && static_cast<uint64_t>(reader->end - reader->cursor) < type->size)) {
        reader->cutShort = true;
        return 0;
    }
    // The first record is copied onto itself.
    memmove(address, reader->cursor, type->size);
    reader->cursor += type->size;
    return 1;
}

} // namespace

void ylReflect_registerTypeInfo(YlTypeInfo* type) {
    bool listed = false;
    for (YlTypeInfo* t = reflect_rootTypeInfo; t; t = t->next) {
        if (t == type) {
            listed = true;
            break;
        }
    }
    // Linking a listed type again would overwrite its `next` and could close the list into a loop.
    if (!listed) {
        type->next = reflect_rootTypeInfo;
        reflect_rootTypeInfo = type;
    }
    // A newly added type is the head, so this passes over the whole list and older types waiting
    // for its name get resolved too. For a type already listed, only it and the ones after it are
    // retried.
    for (YlTypeInfo* t = type; t; t = t->next) {
        reflect_resolveFields(t);
    }
}

// Built-in names win over registered ones, and among registered types with the same name the
// newest is found. Null when the name is null or unknown.
const YlTypeInfo* ylReflect_lookupTypeInfo(const char* name) {
    if (!name) {
        return nullptr;
    }
    for (const BuiltinType& builtin : k_builtinTypes) {
        if (strcmp(builtin.info.name, name) == 0) {
            return &builtin.info;
        }
    }
    for (const YlTypeInfo* t = reflect_rootTypeInfo; t; t = t->next) {
        if (t->name && strcmp(t->name, name) == 0) {
            return t;
        }
    }
    return nullptr;
}

const YlTypeInfo* ylReflect_fieldType(const YlFieldInfo* field) {
    if (field->flags & YL_FIELD_RESOLVED) {
        return field->typeInfo;
    }
    // The field is read-only here, so a successful lookup is not stored and is repeated on the
    // next call.
    return ylReflect_lookupTypeInfo(field->typeName);
}

const char* ylReflect_fieldTypeName(const YlFieldInfo* field) {
    if (field->flags & YL_FIELD_RESOLVED) {
        return field->typeInfo->name;
    }
    return field->typeName;
}

bool ylReflect_fieldTypeEquals(const YlFieldInfo* field, const char* name) {
    const char* typeName = ylReflect_fieldTypeName(field);
    return typeName && name && strcmp(typeName, name) == 0;
}

// Infers an array from sizes alone: a 12-byte field of a 4-byte type is one of three elements. An
// array of one element looks like a plain field, and an unknown type gives false.
bool ylReflect_fieldIsArray(const YlFieldInfo* field) {
    const YlTypeInfo* type = ylReflect_fieldType(field);
    if (!type || type->size == 0) {
        return false;
    }
    return type->size < field->size && field->size % type->size == 0;
}

// Searches this type's own fields only, not those of nested structures; null when the name is
// absent.
void* ylReflect_lookupFieldData(const YlTypeInfo* type, const char* fieldName, void* record) {
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        if (strcmp(type->fields[i].name, fieldName) == 0) {
            return static_cast<uint8_t*>(record) + type->fields[i].offset;
        }
    }
    return nullptr;
}

// Relies on fields being listed in offset order. A 1-byte field at 0 followed by one at 4 leaves a
// gap, as 0 + 1 is not 4; a last field ending at 5 in an 8-byte type is tail padding. Padding
// inside a nested structure is not looked at.
bool ylReflect_typeContainsPadding(const YlTypeInfo* type) {
    if (type->fieldCount == 0) {
        return false;
    }
    for (uint32_t i = 0; i + 1 < type->fieldCount; ++i) {
        if (uint32_t(type->fields[i].offset) + type->fields[i].size != type->fields[i + 1].offset) {
            return true;
        }
    }
    const YlFieldInfo& last = type->fields[type->fieldCount - 1];
    return uint32_t(last.offset) + last.size != type->size;
}

// Bytes between the previous field's end and this one: offset 4 after a 1-byte field at 0 gives 3.
// The index must be below fieldCount.
int32_t ylReflect_fieldPadding(const YlTypeInfo* type, uint32_t fieldIndex) {
    if (fieldIndex == 0) {
        return 0;
    }
    const YlFieldInfo& previous = type->fields[fieldIndex - 1];
    return int32_t(type->fields[fieldIndex].offset) - (int32_t(previous.offset) + int32_t(previous.size));
}

YlBasicType ylReflect_basicType(const YlTypeInfo* type) {
    if (!type) {
        return YlBasicType::Unknown;
    }
    // Having fields decides first, whatever the name says.
    if (type->fieldCount > 0) {
        return YlBasicType::Struct;
    }
    const char* name = type->name;
    // An empty name has to be ruled out before its last character is read below.
    if (!name || !name[0]) {
        return YlBasicType::Unknown;
    }
    if (name[strlen(name) - 1] == '*') {
        return YlBasicType::Pointer;
    }
    for (const BuiltinType& builtin : k_builtinTypes) {
        if (strcmp(builtin.info.name, name) == 0) {
            return builtin.basic;
        }
    }
    return YlBasicType::Unknown;
}

bool ylReflect_forEach(void* record, const YlTypeInfo* type, YlReflectCallback callback, void* user) {
    return reflect_walk(record, type, callback, user);
}

bool ylReflect_forEachConst(const void* record, const YlTypeInfo* type, YlReflectConstCallback callback,
                            void* user) {
    return reflect_walk(record, type, callback, user);
}

// Walks twice, first to measure and then to write into a block of exactly that size. The size is
// stored even if the allocation fails and null is returned. The caller owns the block, which comes
// from the given allocator or the default one.
void* ylReflect_serialize(const void* record, const YlTypeInfo* type, uint32_t* size,
                          YlAllocator* allocator) {
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    FlatWriter writer = {nullptr, 0};
    ylReflect_forEachConst(record, type, reflect_flatten, &writer);
    *size = static_cast<uint32_t>(writer.size);
    uint8_t* output = static_cast<uint8_t*>(ylAllocator_alloc(allocator, writer.size, 16));
    if (!output) {
        return nullptr;
    }
    writer = {output, 0};
    ylReflect_forEachConst(record, type, reflect_flatten, &writer);
    return output;
}

// Restores in place and returns the same buffer, so nothing is allocated and the buffer must stay
// alive. A size of 0 turns the length check off. When null is returned, some nested structures may
// already have been copied.
void* ylReflect_deserialize(void* flat, uint32_t size, const YlTypeInfo* type) {
    const uint8_t* start = static_cast<const uint8_t*>(flat);
    FlatReader reader = {start, size ? start + size : nullptr, false};
    // A nested walk's result does not reach the top, so a short form is flagged.
    if (!ylReflect_forEach(flat, type, reflect_unflatten, &reader) || reader.cutShort) {
        return nullptr;
    }
    return flat;
}
