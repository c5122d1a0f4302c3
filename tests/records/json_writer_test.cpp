/*
 * Checks what encodeJson writes. Texts escape only the quote, backslash and control characters,
 * and broken UTF-8 is replaced so the output stays valid. The compact consoleJson form and the
 * pretty httpJson form are compared, and what they write must read back to the same text.
 * Non-finite numbers are refused by throwing instead of writing output.
 */
#include "sdk/records/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sdk/records/json.h"
#include "sdk/records/quorvex_session.h"
#include "sdk/records/result_result.h"
#include "sdk/records/servers_result.h"
#include "tests/support/hostile_texts.h"

namespace com::quorvex::qvxsdk {
namespace {

// Writes a server with only the name set, in the compact form, and cuts out the written name. The
// prefix {"_id":"","name": is 17 characters, and the name ends where ,"provider" begins. For
// example, "plain" gives "plain" in quotes. This relies on _id being empty and on name coming just
// before provider.
std::string nameJson(const std::string& name) {
  const std::string json = encodeJson(QuorvexServer{"", name, "", "", "", ""}, consoleJson);
  const std::string prefix = R"({"_id":"","name":)";
  const std::size_t end = json.find(R"(,"provider")");
  return json.substr(prefix.size(), end - prefix.size());
}

TEST(JsonWriterTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", R"("plain")"},
      {"\"\\\t\x01", R"("\"\\\t\u0001")"},  // quote, backslash, tab, U+0001
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string("\0\x1f", 2), R"("\u0000\u001f")"},               // lowercase hex digits
      {"a/b \x7f", R"("a/b \u007f")"},                               // slash as it is, DEL
      {"\xC2\x80\xC2\x9B\xC2\x9F", R"("\u0080\u009b\u009f")"},       // C1 controls
      {"\xC2\xA0\xC2\x7F", "\"\xC2\xA0\xEF\xBF\xBD\\u007f\""},       // U+00A0; a broken C2
      {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},  // é, U+1F600 unchanged
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},                            // output stays UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(nameJson(c.text), c.json) << c.text;
}

TEST(JsonWriterTest, DelAndC1ControlsAreEscapedAndTheirNeighboursStay) {
  for (char32_t c = 0x7E; c <= 0xA0; ++c) {
    std::string text;
    appendUtf8(text, c);
    const bool escaped = c >= 0x7F && c <= 0x9F;
    char expected[16];
    std::snprintf(expected, sizeof expected, "\"\\u%04x\"", static_cast<unsigned>(c));
    EXPECT_EQ(nameJson(text), escaped ? expected : "\"" + text + "\"") << unsigned(c);
  }
}

// Console documents (compact) and the posted record (pretty) write a text the same way,
// and read back to the same value.
TEST(JsonWriterTest, HostileTextsInTheConsoleAndPostedForms) {
  // Each hostile text is given with its expected escaped JSON. The same text goes into a compact
  // server array and into a pretty session body. Both outputs must match exactly, jsonControls of
  // each must be empty, and each must read back to the original text.
  for (const auto& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile.what);
    const std::string quoted = "\"" + hostile.json + "\"";
    QuorvexServer server{hostile.text, hostile.text, "", "", "", ""};
    const std::string console = encodeJson(std::vector<QuorvexServer>{server}, consoleJson);
    EXPECT_EQ(console, R"([{"_id":)" + quoted + R"(,"name":)" + quoted +
                           R"(,"provider":"","host":"","garbage":"","url":""}])");
    EXPECT_EQ(jsonControls(console), "");
    EXPECT_EQ(decodeJson<std::vector<QuorvexServer>>(console, consoleJson)[0].name, hostile.text);

    QuorvexSession posted;
    posted.serverID = hostile.text;
    const std::string body = encodeJson(posted, httpJson);
    // Only serverID differs from its default, so the pretty body holds that single field.
    EXPECT_EQ(body, "{\n    \"serverID\": " + quoted + "\n}");
    EXPECT_EQ(jsonControls(body), "");
    EXPECT_EQ(decodeJson<QuorvexSession>(body, httpJson).serverID, hostile.text);
  }
}

// The pretty form indents four spaces per level and writes ": " after each key. An empty array or
// object stays on the line of its key as [] or {}.
TEST(JsonWriterTest, PrettyLayoutIndentsFourSpacesPerLevel) {
  const ServersResult result{"true", {{{"7", "A", "B", "h", "g", "u"}}}};
  EXPECT_EQ(encodeJson(result, httpJson),
            "{\n"
            "    \"success\": \"true\",\n"
            "    \"data\": {\n"
            "        \"servers\": [\n"
            "            {\n"
            "                \"_id\": \"7\",\n"
            "                \"name\": \"A\",\n"
            "                \"provider\": \"B\",\n"
            "                \"host\": \"h\",\n"
            "                \"garbage\": \"g\",\n"
            "                \"url\": \"u\"\n"
            "            }\n"
            "        ]\n"
            "    }\n"
            "}");
  EXPECT_EQ(encodeJson(ServersResult{"", {}}, httpJson),
            "{\n    \"success\": \"\",\n    \"data\": {\n        \"servers\": []\n    }\n}");
  EXPECT_EQ(encodeJson(ResultResult{"x", {}}, httpJson),
            "{\n    \"success\": \"x\",\n    \"data\": {}\n}");
}

// A NaN Jitter must throw under both settings with a message naming the key; reaching ADD_FAILURE
// means text was produced. An infinite element inside a list field is refused as well.
TEST(JsonWriterTest, RefusesNonFiniteNumbersWithoutOutput) {
  QuorvexResultSession session;
  session.Jitter = std::nan("");
  for (const JsonSettings* settings : {&httpJson, &consoleJson}) {
    try {
      const std::string written = encodeJson(session, *settings);
      ADD_FAILURE() << "wrote " << written;
    } catch (const JsonException& failure) {
      EXPECT_STREQ(failure.what(), "Cannot write the non-finite number NaN as JSON (key 'Jitter')");
    }
  }
  session.Jitter = 0.0;
  session.UploadDetails = std::vector<double>{1.0, -HUGE_VAL};
  EXPECT_THROW(encodeJson(session, consoleJson), JsonException);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
