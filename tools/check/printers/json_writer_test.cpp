// The JSON writer: commas, colons, line breaks and escapes in their places, whatever the
// printer writes, and numbers as the shortest text that reads back.
#include "tools/check/printers/json_writer.h"

#include <limits>

#include <gtest/gtest.h>

namespace aa::check {
namespace {

using Layout = JsonWriter::Layout;

// Nests both layouts in one document and compares the whole text, so one misplaced comma or space
// fails it. Depth shows as two spaces per level: members of the outer object get 2, elements of
// "list" get 4. The empty array stays on its line although it asks for Lines.
TEST(JsonWriter, PlacesSeparatorsAndIndentsByLayout)
{
    JsonWriter json;
    json.BeginObject(Layout::Lines);
    json.Key("empty").BeginArray(Layout::Lines);
    json.EndArray();
    json.Key("list").BeginArray(Layout::Lines);
    json.BeginObject();
    json.Key("a").Integer(-3);
    json.Key("b").BeginArray(Layout::Lines);  // inside an inline object: inline
    json.Bool(true);
    json.Null();
    json.EndArray();
    json.EndObject();
    json.String("x");
    json.EndArray();
    json.Key("n").Number(1.1f);
    json.EndObject();
    EXPECT_EQ(json.Text(),
              "{\n"
              "  \"empty\": [],\n"
              "  \"list\": [\n"
              "    {\"a\": -3, \"b\": [true, null]},\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"n\": 1.1\n"
              "}\n");
}

TEST(JsonWriter, EscapesStringsAndKeysAndRefusesNonFiniteNumbers)
{
    // The expected literals include the quotes that JsonString adds. The "ber" pieces stand apart
    // because a hex escape would otherwise swallow the letters b and e as further digits.
    const struct {
        std::string text;
        const char* literal;
    } cases[] = {
        {"plain", "\"plain\""},
        {"C:\\Games\\\"x\"", "\"C:\\\\Games\\\\\\\"x\\\"\""},
        {std::string("a\nb\tc\x01", 6), "\"a\\u000Ab\\u0009c\\u0001\""},
        {"\xC3\x9C"
         "ber",
         "\"\xC3\x9C"
         "ber\""},  // UTF-8 passes through
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.text), c.literal) << c.text;
    }
    // Keys are escaped like strings, infinity and NaN both become null, and a whole float is
    // written without a decimal point. The object is inline, so only the final newline breaks the
    // line.
    JsonWriter json;
    json.BeginObject();
    json.Key("k\"ey").Number(std::numeric_limits<float>::infinity());
    json.Key("nan").Number(std::numeric_limits<float>::quiet_NaN());
    json.Key("small").Number(0.1f);
    json.Key("whole").Number(2.0f);
    json.EndObject();
    EXPECT_EQ(json.Text(), "{\"k\\\"ey\": null, \"nan\": null, \"small\": 0.1, \"whole\": 2}\n");
}

}  // namespace
}  // namespace aa::check
