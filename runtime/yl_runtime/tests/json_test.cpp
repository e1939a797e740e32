/*
 * Feeds JSON texts to the reader and checks the value, the error messages with their lines, and
 * the state left in the parser and the document. Most tests turn the resulting value back into a
 * short text with dump() and compare that with the expected text, while a callback collects the
 * messages. The number tests compare doubles bit by bit where the result must be exact, since the
 * short text would hide small differences. Values are handles into a document, so each test reads
 * what it needs before it destroys that document. Random inputs come from fixed seeds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_document.h"
#include "yl_runtime/yl_json.h"
#include "yl_runtime/yl_parse.h"

namespace {

// A compact text form of a value for comparisons: numbers with %g, strings
// quoted with their raw bytes, bare keys.
std::string dump(const YlDocument* document, YlValue value) {
    // Arrays and objects call this function again for their elements, so the recursion goes as
    // deep as the value is nested, up to 512 levels in the cases below.
    switch (ylValue_type(value)) {
        case YL_TYPE_NULL:
            return "null";
        case YL_TYPE_TRUE:
            return "true";
        case YL_TYPE_FALSE:
            return "false";
        case YL_TYPE_NUMBER: {
            char text[64];
            // %g keeps six significant digits, which is enough for the small numbers compared as
            // text. Don't use it to check precision.
            snprintf(text, sizeof(text), "%g", ylDocument_toNumber(document, value));
            return text;
        }
        case YL_TYPE_STRING:
            // The string is taken up to its first NUL, so bytes behind an embedded NUL would not
            // show.
            return "\"" + std::string(ylDocument_toString(document, value)) + "\"";
        case YL_TYPE_ARRAY: {
            YlValue* elements;
            uint32_t count = ylDocument_toArray(document, value, &elements);
            std::string text = "[";
            for (uint32_t i = 0; i < count; ++i) {
                text += (i ? "," : "") + dump(document, elements[i]);
            }
            return text + "]";
        }
        case YL_TYPE_OBJECT: {
            YlValue* keys;
            YlValue* values;
            uint32_t count = ylDocument_toObject(document, value, &keys, &values);
            std::string text = "{";
            for (uint32_t i = 0; i < count; ++i) {
                // Keys are written without quotes or escapes, so an escaped newline in a key
                // appears as a real one in the expected text.
                text += (i ? "," : "") + std::string(ylDocument_toString(document, keys[i])) + ":" +
                        dump(document, values[i]);
            }
            return text + "}";
        }
        default:
            // A failed read ends up here, so "undefined" is the expected value of each failing
            // case.
            return "undefined";
    }
}

struct Errors {
    std::vector<std::string> messages; // "line: message"
};

// The parser is the first member, so the callback finds the record around it.
struct ParserWithErrors {
    YlParser parser;
    Errors errors;
};

int collectError(YlParser* parser, const char* message) {
    // This cast holds only for a parser inside a ParserWithErrors, and only while it stays the
    // first member. Don't install the callback on a bare YlParser.
    ParserWithErrors* self = reinterpret_cast<ParserWithErrors*>(parser);
    // The error line is already set when the callback runs, so it can be recorded together with
    // the message.
    self->errors.messages.push_back(std::to_string(parser->errorLine) + ": " + message);
    return 0;
}

struct ParseResult {
    std::string value; // "undefined" on failure
    std::vector<std::string> errors;
};

ParseResult parse(const std::string& text) {
    YlDocument* document = ylDocument_create(nullptr);
    // The fields are the text, the current line, the error line and the callback. The parser keeps
    // a pointer into the text, which must outlive the reading.
    ParserWithErrors reader = {{text.c_str(), 0, 0, collectError}, {}};
    YlValue value = ylParse_jsonValue(&reader.parser, document);
    // The value is dumped before the document goes, because both the handle and its strings depend
    // on it.
    ParseResult result{dump(document, value), reader.errors.messages};
    if (value) {
        // A value that was read must also have become the document's root.
        EXPECT_EQ(ylDocument_root(document), value);
    }
    ylDocument_destroy(document);
    return result;
}

struct JsonCase {
    const char* name;
    std::string text;
    std::string value;
    std::vector<std::string> errors;
};

// GoogleTest finds this function by its name and prints the case's name in place of the raw bytes
// of the whole record.
void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

class JsonText : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonText, ReadsToTheExpectedValueOrErrors) {
    ParseResult result = parse(GetParam().text);
    EXPECT_EQ(result.value, GetParam().value);
    // Checked for successful cases too, where the list must be empty: a message beside a good
    // value is a failure.
    EXPECT_EQ(result.errors, GetParam().errors);
}

std::string nested(int depth) {
    // nested(2) is "[[]]". dump() gives this text back unchanged, so the same call also serves as
    // the expected value.
    return std::string(depth, '[') + std::string(depth, ']');
}

// Each name becomes part of a test's name, so it must be unique and use only letters, digits and
// underscores. An error inside an array or object usually brings a second message, because the
// closing bracket is then not found where it is expected. A literal such as "\xA9" "b" is split
// because a hex escape would otherwise take the b as one more digit.
const JsonCase k_cases[] = {
    // Relaxed form: bare keys, '=' for ':', optional commas.
    {"relaxed_object", "{a = 1 b: \"x\" \"c\": [1 2, 3]}", "{a:1,b:\"x\",c:[1,2,3]}", {}},
    {"standard_object",
     "{\"k\": {\"n\": null, \"t\": true, \"f\": false}, \"e\": []}",
     "{k:{n:null,t:true,f:false},e:[]}",
     {}},
    {"extra_commas", "[1,,2,]", "[1,2]", {}},
    {"bare_key_characters", "{my-key_2: 1}", "{my-key_2:1}", {}},
    {"empty_containers", "[{}, [], { }, [ ]]", "[{},[],{},[]]", {}},
    {"text_after_value_is_ignored", "1 garbage", "1", {}},
    // Literals, with a capital first letter only.
    {"capital_true", "True", "true", {}},
    {"capital_null_false", "[Null, False]", "[null,false]", {}},
    {"all_capitals", "FALSE", "undefined", {"1: Expected 'a', but read 'A'"}},
    {"cut_literal", "nul", "undefined", {"1: Expected 'l', but read '\\x00'"}},
    // Numbers.
    {"exponent", "-5e2", "-500", {}},
    {"decimal", "[0.25, 0, -1.5]", "[0.25,0,-1.5]", {}},
    {"leading_zero", "01", "undefined", {"1: Invalid number"}},
    // Strings and escapes.
    {"u_escape",
     "\"a\\u00e9b\"",
     "\"a\xC3\xA9"
     "b\"",
     {}},
    {"u_escape_upper_hex_three_bytes", "\"\\u20AC\"", "\"\xE2\x82\xAC\"", {}},
    {"lone_surrogate_written_as_is", "\"\\ud83d\"", "\"\xED\xA0\xBD\"", {}},
    {"u0000_ends_the_text", "\"ab\\u0000cd\"", "\"ab\"", {}},
    {"simple_escapes", "\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"\"/\\\b\f\n\r\t\"", {}},
    {"escaped_key", "{\"a\\nb\": 1}", "{a\nb:1}", {}},
    {"bad_escape", "\"a\\xb\"", "undefined", {"1: Unexpected character 'x'"}},
    {"bad_hex_digit", "\"\\u12g4\"", "undefined", {"1: Unexpected character 'g'"}},
    {"raw_tab", "\"a\tb\"", "undefined", {"1: Literal control character in string"}},
    {"unterminated_string", "\"abc", "undefined", {"1: Expected '\"', but read '\\x00'"}},
    {"unterminated_escaped_string", "\"a\\n", "undefined", {"1: Expected '\"', but read '\\x00'"}},
    // Missing brackets and separators; errors name the line where they were found.
    {"unterminated_array",
     "[1,\n 2",
     "undefined",
     {"2: Unexpected character '\\x00'", "2: Expected ']', but read '\\x00'"}},
    {"unterminated_object", "{a: 1,\n", "undefined", {"2: Expected '}', but read '\\x00'"}},
    {"missing_separator",
     "{a 1}",
     "undefined",
     {"1: Expected ':', but read '1'", "1: Expected '}', but read '1'"}},
    {"empty_bare_key", "{: 1, = 2}", "{:1,:2}", {}},
    {"no_key_before_a_stray_character",
     "{@: 1}",
     "undefined",
     {"1: Expected ':', but read '@'", "1: Expected '}', but read '@'"}},
    {"unterminated_object_after_its_brace",
     "{",
     "undefined",
     {"1: Expected ':', but read '\\x00'", "1: Expected '}', but read '\\x00'"}},
    {"empty_text", "", "undefined", {"1: Unexpected character '\\x00'"}},
    {"unexpected_character", "?", "undefined", {"1: Unexpected character '?'"}},
    // Comments count their lines.
    {"comments_between_members", "{\n// one\n a: 1 /* two\n three */ b: 2 // four\n}", "{a:1,b:2}", {}},
    {"error_after_comments",
     "{\n// one\n/* two\nthree */\n a: @ }",
     "undefined",
     {"5: Unexpected character '@'", "5: Expected '}', but read '@'"}},
    {"unterminated_block_comment",
     "[1 /* x\n",
     "undefined",
     {"2: Expected '*', but read '\\x00'", "2: Expected '/', but read '\\x00'",
      "2: Expected ']', but read '\\x00'"}},
    {"unterminated_block_comment_after_a_key",
     "{a /* x",
     "undefined",
     {"1: Expected '*', but read '\\x00'", "1: Expected '/', but read '\\x00'",
      "1: Expected '}', but read '\\x00'"}},
    {"lone_slash", "[1 / 2]", "undefined", {"1: Unexpected character '/'", "1: Expected ']', but read '/'"}},
    // Nesting depth.
    {"deepest_nesting", nested(512), nested(512), {}},
    // Past the limit one error is reported, not one more per open level.
    {"too_deep", nested(513), "undefined", {"1: Exceeded maximum nesting depth of 512"}},
    {"too_deep_inside_an_object",
     "{a: " + nested(512) + "}",
     "undefined",
     {"1: Exceeded maximum nesting depth of 512"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, JsonText, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<JsonCase>& info) {
                             // Without this, the cases would be listed by number, and inserting
                             // one would rename those after it.
                             return std::string(info.param.name);
                         });

TEST(Json, GatheringSpillsBeyondTheStackAreas) {
    // Over 4 KiB of element handles, of object members and of escaped text.
    std::string array = "[";
    std::string expectedArray = "[";
    for (int i = 0; i < 3000; ++i) {
        // Elements are separated by spaces alone, which the relaxed form allows; the expected text
        // has the commas that dump() adds.
        array += std::to_string(i) + " ";
        expectedArray += (i ? "," : "") + std::to_string(i);
    }
    array += "]";
    EXPECT_EQ(parse(array).value, expectedArray + "]");

    std::string object = "{";
    for (int i = 0; i < 1500; ++i) {
        // The newline stands in for the comma between members.
        object += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    }
    object += "}";
    ParseResult parsed = parse(object);
    EXPECT_TRUE(parsed.errors.empty());
    // Only both ends are compared: the first twelve characters and the last eleven show that early
    // members survived the move to larger storage and that the last one arrived.
    EXPECT_EQ(parsed.value.substr(0, 12), "{k0:0,k1:1,k");
    EXPECT_EQ(parsed.value.substr(parsed.value.size() - 11), "k1499:1499}");

    std::string text(10000, 'z');
    // The escape lies behind 10000 plain characters, so a long run has to be carried over before
    // it and another one after it, 20001 bytes in all.
    std::string escaped = "\"" + text + "\\n" + text + "\"";
    EXPECT_EQ(parse(escaped).value, "\"" + text + "\n" + text + "\"");
}

TEST(Json, WithoutACallbackAnErrorIsLoggedOnceWithItsLine) {
    // The recorder has to be in place before the parser runs, since the message is looked up in it
    // afterwards.
    RecordingSlot slot(0);
    YlDocument* document = ylDocument_create(nullptr);
    // A null callback sends the message to the log, with the line added to the text because no
    // callback is there to read it from the parser.
    YlParser parser = {"\n\n?", 0, 0, nullptr};
    EXPECT_EQ(ylParse_jsonValue(&parser, document), YlValue_Undefined);
    EXPECT_EQ(parser.errorLine, 3u);
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    // Asserted rather than expected, because the next lines read the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Unexpected character '?' (line 3)");
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    ylDocument_destroy(document);
}

TEST(Json, AFailedValueLeavesTheRootUnchanged) {
    YlDocument* document = ylDocument_create(nullptr);
    // The first call stops behind "[1]", and the second one goes on from there into an array that
    // is cut off.
    ParserWithErrors reader = {{"[1] [2", 0, 0, collectError}, {}};
    YlValue first = ylParse_jsonValue(&reader.parser, document);
    ASSERT_NE(first, YlValue_Undefined);
    EXPECT_EQ(ylParse_jsonValue(&reader.parser, document), YlValue_Undefined);
    // The root moves only when a value has been read completely, so a failure leaves the earlier
    // one in place.
    EXPECT_EQ(ylDocument_root(document), first);
    // One message for the missing element and one for the missing bracket.
    EXPECT_EQ(reader.errors.messages.size(), 2u);
    ylDocument_destroy(document);
}

TEST(Json, AParserReadsSeveralValuesInTurn) {
    YlDocument* document = ylDocument_create(nullptr);
    // No separator is needed between values: each call leaves the parser behind the value it read,
    // and the next one skips the newline and counts it.
    YlParser parser = {"1\n\"two\"\n[3]", 0, 0, nullptr};
    std::vector<std::string> values;
    for (int i = 0; i < 3; ++i) {
        // All three values live in one document, so reading the next one does not invalidate those
        // before it.
        values.push_back(dump(document, ylParse_jsonValue(&parser, document)));
    }
    EXPECT_THAT(values, testing::ElementsAre("1", "\"two\"", "[3]"));
    EXPECT_EQ(parser.line, 3u);
    // Still 0, which is how a caller can tell that none of the calls failed.
    EXPECT_EQ(parser.errorLine, 0u);
    ylDocument_destroy(document);
}

// The error line stays set, and every reading loop stops on it: a parser that
// failed once reads no further elements until its user clears the line.
TEST(Json, AnEarlierErrorStopsArraysAndObjectsUntilItIsCleared) {
    struct Case {
        const char* text;
        const char* value;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"[1]", "undefined", {"1: Expected ']', but read '1'"}},
        {"{a: 1}", "undefined", {"1: Expected '}', but read 'a'"}},
        {"[]", "[]", {}},
        {"{}", "{}", {}},
        {"2", "2", {}},
    };
    for (const Case& c : cases) {
        YlDocument* document = ylDocument_create(nullptr);
        // The 7 stands for the line of an earlier error. Arrays and objects then read no members
        // and miss their closing bracket, while empty ones and plain numbers need no such loop and
        // still succeed. The new messages name the current line, 1, and not 7.
        ParserWithErrors reader = {{c.text, 0, 7, collectError}, {}};
        EXPECT_EQ(dump(document, ylParse_jsonValue(&reader.parser, document)), c.value) << c.text;
        EXPECT_EQ(reader.errors.messages, c.errors) << c.text;

        // Setting up the parser afresh clears the error line, and the same text then reads well
        // into the same document.
        reader.parser = {c.text, 0, 0, collectError};
        EXPECT_NE(ylParse_jsonValue(&reader.parser, document), YlValue_Undefined) << c.text;
        ylDocument_destroy(document);
    }
}

TEST(Json, StringsAndKeysAreInternedInTheDocument) {
    YlDocument* document = ylDocument_create(nullptr);
    YlParser parser = {"[{name: \"name\"}, {\"name\": \"n\\u0061me\"}]", 0, 0, nullptr};
    YlValue root = ylParse_jsonValue(&parser, document);
    YlValue a = ylDocument_arrayGet(document, root, 0);
    YlValue b = ylDocument_arrayGet(document, root, 1);
    YlValue* keysA;
    YlValue* keysB;
    // The array that is not wanted is passed as null.
    ylDocument_toObject(document, a, &keysA, nullptr);
    ylDocument_toObject(document, b, &keysB, nullptr);
    // Handles are compared here, not texts: equal strings must share a single entry in the
    // document.
    EXPECT_EQ(keysA[0], keysB[0]);
    // A key and a string value with the same text share that entry too.
    EXPECT_EQ(ylDocument_objectGet(document, a, "name"), keysA[0]);
    EXPECT_EQ(ylDocument_objectGet(document, b, "name"), keysA[0]);
    ylDocument_destroy(document);
}

// Strings are scanned a word at a time where the text allows: every stop
// (quotation mark, backslash, control byte) at every place in strings of 0 to
// 24 bytes, followed by 0 to 9 bytes of text, reads as a byte-by-byte model
// of the string says, and a string cut short by the text's end still fails.
TEST(Json, StringStopsAnywhereInAWordReadAsTheModelSays) {
    struct Stop {
        std::string written; // as the JSON text holds it
        std::string read;    // the bytes it stands for; empty: a literal control byte, an error
    };
    // The two bytes of the third kind of entry after the escapes lie above 0x7F. They are plain
    // text and must not be taken for control bytes, as a signed comparison would do.
    const Stop stops[] = {{"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\xC3\xA9", "\xC3\xA9"}, {"\x01", ""}};
    for (int length = 0; length <= 24; ++length) {
        for (int at = 0; at <= length; ++at) {
            for (const Stop& stop : stops) {
                std::string plain;
                for (int i = 0; i < length; ++i) {
                    // Steps of 7 do not repeat a letter within 26 places, so in at most 24 letters
                    // a byte that is lost, doubled or moved changes the result.
                    plain += char('a' + (i * 7) % 26);
                }
                std::string written = plain.substr(0, size_t(at)) + stop.written + plain.substr(size_t(at));
                std::string expected = plain.substr(0, size_t(at)) + stop.read + plain.substr(size_t(at));
                // The spaces change how far the end of the text lies behind the closing quotation
                // mark, from directly behind it to more than eight bytes away.
                for (int tail = 0; tail <= 9; ++tail) {
                    std::string text = "\"" + written + "\"" + std::string(size_t(tail), ' ');
                    YlDocument* document = ylDocument_create(nullptr);
                    ParserWithErrors reader = {{text.c_str(), 0, 0, collectError}, {}};
                    YlValue value = ylParse_jsonValue(&reader.parser, document);
                    if (stop.read.empty()) {
                        EXPECT_EQ(value, YlValue_Undefined) << text;
                    } else {
                        ASSERT_EQ(ylValue_type(value), YL_TYPE_STRING) << text;
                        EXPECT_EQ(std::string(ylDocument_toString(document, value)), expected) << text;
                    }
                    ylDocument_destroy(document);
                }
                // Without the closing mark the string must fail for each kind of stop. There is
                // exactly one message, whether it names the control byte or the missing mark.
                std::string cut = "\"" + written;
                ParseResult result = parse(cut);
                EXPECT_EQ(result.value, "undefined") << cut;
                EXPECT_EQ(result.errors.size(), 1u) << cut;
            }
        }
    }
}

// Numbers must read exactly as ylParse_double reads them, whichever path the
// reader takes.
TEST(Json, NumbersReadExactlyAsTheDecimalParserReadsThem) {
    std::mt19937 random(99);
    // A count of 0 gives an empty text, which some forms below use for a point without digits
    // behind it.
    auto digits = [&](int count, bool leadingNonZero) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += char('0' + (i == 0 && leadingNonZero ? 1 + random() % 9 : random() % 10));
        }
        return text;
    };
    YlDocument* document = ylDocument_create(nullptr);
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 4 == 0 ? "-" : "";
        switch (random() % 5) {
            case 0:
                // Up to 18 digits go beyond 2^53, so this form also yields numbers that are
                // refused. Acceptance has to agree as well as the value.
                text += digits(1 + random() % 18, true);
                break;
            case 1:
                text += digits(1 + random() % 9, true) + "." + digits(1 + random() % 9, false);
                break;
            case 2:
                text += "0." + digits(1 + random() % 16, false);
                break;
            case 3:
                text += digits(1 + random() % 4, true) + "." + digits(random() % 3, false) + "e" +
                        (random() % 2 ? "-" : "") + digits(1 + random() % 2, false);
                break;
            default:
                // The first digit may be 0 here, so texts such as "07" come up, which both readers
                // must refuse.
                text +=
                    digits(1 + random() % 3, false) + (random() % 2 ? "." : "") + digits(random() % 3, false);
                break;
        }
        // The array makes the reader account for the whole number. At the top level, text after a
        // value is ignored, so a number that was read only in part would pass.
        std::string json = "[" + text + "]";
        ParserWithErrors reader = {{json.c_str(), 0, 0, collectError}, {}};
        YlValue array = ylParse_jsonValue(&reader.parser, document);
        double expected = 0;
        const char* end = ylParse_double(text.c_str(), &expected);
        // The parser returns null on failure and otherwise the place where it stopped. The text
        // counts as accepted only if that is its end.
        bool accepted = end && *end == 0;
        ASSERT_EQ(array != YlValue_Undefined, accepted) << text;
        if (accepted) {
            double read = ylDocument_toNumber(document, ylDocument_arrayGet(document, array, 0));
            // Comparing the bytes tells -0 from 0 and shows a difference in the last bit, which ==
            // or the printed text could miss.
            ASSERT_EQ(memcmp(&read, &expected, sizeof(double)), 0) << text << " " << read << " " << expected;
        }
    }
    ylDocument_destroy(document);
}

// A failed ASSERT leaves the test function at once; the destructor still releases the document
// then.
struct DocumentHolder {
    YlDocument* document = ylDocument_create(nullptr);
    ~DocumentHolder() { ylDocument_destroy(document); }
};

// Reads one number through the reader: true with the value, or false with the errors.
bool readNumber(YlDocument* document, const std::string& text, double* value, Errors* errors) {
    std::string json = "[" + text + "]";
    ParserWithErrors reader = {{json.c_str(), 0, 0, collectError}, {}};
    YlValue array = ylParse_jsonValue(&reader.parser, document);
    *errors = reader.errors;
    if (array == YlValue_Undefined) {
        return false;
    }
    *value = ylDocument_toNumber(document, ylDocument_arrayGet(document, array, 0));
    return true;
}

// Where the reading method is exact (a mantissa below 2^53 and one scaling by
// at most 10^22), every number reads to the bits strtod gives.
TEST(JsonNumbers, ExactFormsReadAsStrtodReadsThem) {
    std::mt19937 random(2024);
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += char('0' + random() % 10);
        }
        return text;
    };
    DocumentHolder holder;
    for (int i = 0; i < 20000; ++i) {
        // At most 15 significant digits keep the mantissa below 10^15 < 2^53.
        int integerDigits = int(random() % 8);
        // Integer and fraction digits together stay within 15: with 7 before the point, at most 8
        // follow it.
        int fractionDigits = int(random() % (16 - integerDigits));
        std::string text = random() % 3 == 0 ? "-" : "";
        if (integerDigits) {
            // The first digit is never 0 here, because a leading zero before another digit is
            // refused.
            text += char('1' + random() % 9);
            text += digits(integerDigits - 1);
        } else {
            text += "0";
        }
        // A point without digits behind it, as in "12.", is tried as well.
        bool point = fractionDigits > 0 || random() % 4 == 0;
        if (point) {
            text += "." + digits(fractionDigits);
        }
        // A bare zero gets no exponent, since "0e1" is one of the refused forms; "0.e1" may come
        // up.
        if ((integerDigits || point) && random() % 2) {
            // The exponent alone (which scales a fraction of zeros) and with the
            // fraction's digits both within 10^-22 to 10^22.
            int exponent = int(random() % 45) - 22;
            // The fraction's digits lower the scale further: eight digits with exponent -20 would
            // need 10^-28, so the exponent becomes 0, while -10 gives 10^-18 and stays.
            if (exponent - fractionDigits < -22) {
                exponent = 0;
            }
            text += random() % 2 ? "e" : "E";
            // The sign is written on its own and the digits come from the absolute value, which
            // leaves room for an optional plus.
            if (exponent < 0) {
                text += "-";
            } else if (random() % 2) {
                text += "+";
            }
            text += std::to_string(exponent < 0 ? -exponent : exponent);
        }
        if (text == "-0") {
            continue; // refused, see below
        }
        double read = 0;
        Errors errors;
        ASSERT_TRUE(readNumber(holder.document, text, &read, &errors)) << text;
        double expected = strtod(text.c_str(), nullptr);
        // A zero with a minus sign, such as "-0.0", must keep its sign, which only the bits show.
        ASSERT_EQ(memcmp(&read, &expected, sizeof(double)), 0) << text << " " << read << " " << expected;
    }
}

// The forms the method refuses, and the last ones it takes at each limit.
TEST(JsonNumbers, RefusedFormsAndTheLimits) {
    // The digits form one whole number and the point only shifts the scale. So "0.1e60" is 1 at
    // 10^59 and is taken, "10e59" is 10 at 10^59 and is taken too, but "5.0e-59" is 50 at 10^-60
    // and is refused. On the mantissa side, 9007199254740991 is 2^53 - 1, the largest one
    // accepted.
    const struct {
        const char* text;
        bool taken;
        // Not looked at for a refused form.
        double value;
    } cases[] = {
        // Leading zeros.
        {"01", false, 0},
        {"-01", false, 0},
        {"00", false, 0},
        {"00.5", false, 0},
        {"0e1", false, 0},
        {"-0", false, 0},
        {"0", true, 0},
        {"0.5", true, 0.5},
        {"-0.5", true, -0.5},
        // The mantissa below 2^53, and no more than 19 characters after the leading zeros and point.
        {"9007199254740991", true, 9007199254740991.0},
        {"9007199254740993", false, 0},
        {"0.9007199254740991", true, 0.9007199254740991},
        {"0.0000000000000000001", true, 1e-19},
        {"0.12345678901234567890", false, 0},
        {"123456789012345678901", false, 0},
        {"1234567890123456.7", false, 0},
        // The scale within 10^-59 to 10^59.
        {"1e59", true, 1e59},
        {"0.1e60", true, 1e59},
        {"1e60", false, 0},
        {"10e59", true, 1e60}, // the scale is limited, not the value
        {"1e-59", true, 1e-59},
        {"1.5e-58", true, 1.5e-58},
        {"1e-60", false, 0},
        {"0.5e-59", false, 0},
        {"5e-59", true, 5e-59},
        {"5.0e-59", false, 0}, // the point's digit counts in the scale
    };
    DocumentHolder holder;
    for (const auto& c : cases) {
        double read = 0;
        Errors errors;
        // One document serves all cases; a refused number does not keep the next one from being
        // read into it.
        bool taken = readNumber(holder.document, c.text, &read, &errors);
        ASSERT_EQ(taken, c.taken) << c.text;
        if (taken) {
            // Scales beyond 10^22 are not exact in a double, so this comparison allows a few units
            // in the last place, unlike the bitwise one above.
            EXPECT_DOUBLE_EQ(read, c.value) << c.text;
        } else {
            // The array around it then misses its ']' as well.
            ASSERT_FALSE(errors.messages.empty()) << c.text;
            // Only the first message names the number; what follows comes from the array around
            // it.
            EXPECT_EQ(errors.messages[0], "1: Invalid number") << c.text;
        }
    }
}

TEST(Json, LongErrorMessagesReachTheCallbackWhole) {
    ParserWithErrors reader = {{"", 0, 0, collectError}, {}};
    // 3000 characters are more than a small fixed buffer would hold, so a message that is cut
    // short shows up in the comparison.
    std::string long1(3000, 'm');
    // Calls the reporting function directly, without parsing anything, so the line is still the 0
    // it was set up with.
    parse_error(&reader.parser, "%s", long1.c_str());
    ASSERT_EQ(reader.errors.messages.size(), 1u);
    EXPECT_EQ(reader.errors.messages[0], "1: " + long1); // line 0 reports as 1
}

} // namespace
