/*
 * Relates index counts to primitive counts through one table, k_rules, which holds the kind, size
 * and name of each primitive type. ruleOf searches it in order, and the public functions take
 * their answers from the row found. A type without a row gives a null rule, which each caller
 * turns into its own result: false, 0 or "unknown".
 */
#include "yl_graphics/primitive_type.h"

namespace yorla {

namespace {

// How indices make primitives: lists take `size` indices each; strips and
// fans take `size` for the first and one more for every further primitive.
struct Rule {
    PrimitiveType type;
    bool list;
    uint64_t size;
    const char* name;
};

constexpr Rule k_rules[] = {
    {PrimitiveType::TriangleList, true, 3, "trianglelist"},
    {PrimitiveType::LineList, true, 2, "linelist"},
    {PrimitiveType::PointList, true, 1, "pointlist"},
    {PrimitiveType::TriangleStrip, false, 3, "trianglestrip"},
    {PrimitiveType::LineStrip, false, 2, "linestrip"},
    {PrimitiveType::TriangleFan, false, 3, "trianglefan"},
};

const Rule* ruleOf(PrimitiveType type) {
    for (const Rule& rule : k_rules) {
        if (rule.type == type) {
            return &rule;
        }
    }
    return nullptr;
}

} // namespace

bool isValidPrimitiveType(int value) {
    // The range test comes before the cast because PrimitiveType has one byte: 265 would wrap to 9
    // and pass as a triangle list.
    return value >= 0 && value <= 0xff && ruleOf(PrimitiveType(value)) != nullptr;
}

uint64_t calculatePrimitiveCount(PrimitiveType type, uint64_t n) {
    const Rule* rule = ruleOf(type);
    if (rule == nullptr) {
        return 0;
    }
    if (rule->list) {
        return n / rule->size;
    }
    // Five strip indices of size 3 make 5 - 2 = 3 triangles; the test keeps two indices from
    // wrapping below zero.
    return n >= rule->size ? n - (rule->size - 1) : 0;
}

uint64_t calculateVertexCount(PrimitiveType type, uint64_t p) {
    const Rule* rule = ruleOf(type);
    if (rule == nullptr) {
        return 0;
    }
    return rule->list ? p * rule->size : p + (rule->size - 1);
}

const char* primitiveTypeName(PrimitiveType type) {
    const Rule* rule = ruleOf(type);
    return rule != nullptr ? rule->name : "unknown";
}

} // namespace yorla
