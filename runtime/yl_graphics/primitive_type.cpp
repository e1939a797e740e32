#include "yl_graphics/primitive_type.h"

namespace yorla {

bool isValidPrimitiveType(int value) {
    if (value < 0 || value > 0xff) {
        return false;
    }
    switch (PrimitiveType(value)) {
    case PrimitiveType::TriangleList:
    case PrimitiveType::LineList:
    case PrimitiveType::PointList:
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::LineStrip:
    case PrimitiveType::TriangleFan:
        return true;
    }
    return false;
}

uint64_t calculatePrimitiveCount(PrimitiveType type, uint64_t n) {
    switch (type) {
    case PrimitiveType::TriangleList:
        return n / 3;
    case PrimitiveType::LineList:
        return n / 2;
    case PrimitiveType::PointList:
        return n;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return n > 2 ? n - 2 : 0;
    case PrimitiveType::LineStrip:
        return n > 1 ? n - 1 : 0;
    }
    return 0;
}

uint64_t calculateVertexCount(PrimitiveType type, uint64_t p) {
    switch (type) {
    case PrimitiveType::TriangleList:
        return 3 * p;
    case PrimitiveType::LineList:
        return 2 * p;
    case PrimitiveType::PointList:
        return p;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan:
        return p + 2;
    case PrimitiveType::LineStrip:
        return p + 1;
    }
    return 0;
}

const char* primitiveTypeName(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::TriangleList:
        return "trianglelist";
    case PrimitiveType::LineList:
        return "linelist";
    case PrimitiveType::PointList:
        return "pointlist";
    case PrimitiveType::TriangleStrip:
        return "trianglestrip";
    case PrimitiveType::LineStrip:
        return "linestrip";
    case PrimitiveType::TriangleFan:
        return "trianglefan";
    }
    return "unknown";
}

} // namespace yorla
