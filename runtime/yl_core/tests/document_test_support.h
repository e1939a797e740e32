// A document's compact JSON text, for comparisons in the document tests.
#pragma once

#include <string>

#include "yl_core/byte_stream.h"
#include "yl_core/document.h"

inline std::string toJSON(const YlDocument* document) {
    yorla::StringSink sink;
    yorla::json_write(sink, document);
    yorla::StringView text = sink.string();
    return std::string(text.data, text.size);
}
