/*
 * Checks how decodeJson reads JSON into records such as ServersResult and QuorvexResultSession,
 * and what it refuses. The lenient httpJson settings are used unless a test passes the strict
 * consoleJson. A failure is thrown as a JsonException whose message names what was expected, what
 * was found, the zero-based offset and the path of the value. The helpers wrap one raw value in an
 * otherwise valid answer, so each test varies only the field under test and can search the failure
 * message for a fragment.
 */
#include "sdk/records/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdk/records/json.h"
#include "sdk/records/result_result.h"
#include "sdk/records/servers_result.h"

namespace com::quorvex::qvxsdk {
namespace {

// These are the server keys that come after _id and name, appended so that a server object is
// complete apart from the field under test.
const std::string SERVER_KEYS = R"("provider":"B","host":"h","garbage":"g","url":"u")";

// Returns the message of the JsonException thrown while reading json as T. If the read succeeds it
// returns a marker text instead, so the callers' searches for an expected fragment then fail.
template <class T = ServersResult>
std::string readFailure(std::string_view json, const JsonSettings& settings = httpJson) {
  try {
    // The decoded value is dropped; only whether the read throws matters here.
    decodeJson<T>(json, settings);
  } catch (const JsonException& failure) {
    return failure.what();
  }
  return "(read without failure)";
}

// The name of the one server of a list answer whose name is given as raw JSON.
std::string readName(const std::string& nameJson) {
  // nameJson is spliced in without added quotes, so callers can pass unquoted tokens as well as
  // quoted texts with escapes.
  const std::string json = R"({"success":"true","data":{"servers":[{"_id":"1","name":)" + nameJson +
                           "," + SERVER_KEYS + "}]}}";
  // at(0) throws std::out_of_range rather than reading past the end if no server was read.
  return decodeJson<ServersResult>(json, httpJson).data.servers.at(0).name;
}

// Reads one Jitter value with both detail lists empty. The result is dereferenced, so this expects
// Jitter to be present after a successful read.
double readJitter(const std::string& valueJson) {
  const std::string json =
      R"({"Jitter":)" + valueJson + R"(,"DownloadDetails":[],"UploadDetails":[]})";
  return *decodeJson<QuorvexResultSession>(json, httpJson).Jitter;
}

TEST(JsonReaderTest, BrokenInputFailsWithTheReadersMessage) {
  const struct {
    std::string json;
    std::string message;  // a part of the failure message
  } cases[] = {
      {"", "Expected an object of type 'com.quorvex.qvxsdk.ServersResult' but found end of input"},
      {" \n\t", "but found end of input"},
      {"[]", "Expected an object of type 'com.quorvex.qvxsdk.ServersResult' but found '['"},
      {"null", "Expected an object of type 'com.quorvex.qvxsdk.ServersResult' but found null"},
      {R"("text")", "Expected an object"},
      // Text after the value.
      {R"({"success":"true","data":{"servers":[]}} x)", "Unexpected 'x' after the end"},
      {R"({"success":"true","data":{"servers":[]}}})", "Unexpected '}' after the end"},
      {std::string(R"({"success":"true","data":{"servers":[]}})") + '\0', "byte 0x00 after"},
      // Broken structure.
      {R"({"success" "true"})", "Expected ':' after a key but found '\"' at offset 11 at path: $"},
      {R"({"success":"true" "data":{}})", "Expected ',' or '}' but found '\"'"},
      {R"({,})", "Expected a key but found ','"},
      {R"({"success":"true",})", "Expected a key but found '}'"},
      {std::string("{\0}", 3), "Expected a key but found byte 0x00"},
      {R"({"success":})", "Expected a text but found '}' at offset 11 at path: $.success"},
      {R"({"success":"true","data":{"servers":[)", "Expected an object"},
      {R"({"success":"true","data":{"servers":[{"_id":"1","name":"A",)" + SERVER_KEYS + "}}",
       "Expected ',' or ']' but found '}'"},
      {R"({"success":"true","data":{"servers":{}}})", "Expected an array but found '{'"},
      {R"({"success":"tr)", "Unterminated text at offset 11"},
      {R"({"success":"\q"})", "Invalid escape sequence \\'q'"},
      {R"({"success":"\u12"})", "Expected four hexadecimal digits after \\u"},
      {R"({"success":"a\)", "Unterminated text"},
      // Broken values under keys that the record does not have are still refused.
      {R"({"extra":})", "Expected a value but found '}' at offset 9 at path: $.extra"},
      {R"({"extra":[1 2]})", "Expected ',' or ']' but found '2'"},
      {R"({"extra":{"a" 1}})", "Expected ':' after a key"},
      {R"({"extra":{"a":1])", "Expected ',' or '}' but found ']'"},
      {R"({"extra":"open)", "Unterminated text"},
  };
  // Each expected message is only a fragment. For example, in {"success" "true"} the stray quote
  // is at offset 11: '{' is 0, the key's quotes are 1 and 9, the space is 10. The case ending in
  // '\0' is built by concatenation because a literal would stop at the NUL.
  for (const auto& c : cases) {
    const std::string message = readFailure(c.json);
    EXPECT_NE(message.find(c.message), std::string::npos)
        << "input: " << c.json << "\nmessage: " << message;
  }
}

TEST(JsonReaderTest, EveryTruncationOfAValidAnswerFails) {
  const std::string json = R"({"success":"true","data":{"servers":[{"_id":"1","name":"A\u00e9",)" +
                           SERVER_KEYS + R"(,"x":[1,{"y":null}]}]}})";
  ASSERT_NO_THROW(decodeJson<ServersResult>(json, httpJson));
  for (std::size_t length = 0; length < json.size(); ++length) {
    EXPECT_THROW(decodeJson<ServersResult>(json.substr(0, length), httpJson), JsonException)
        << json.substr(0, length);
  }
}

// Spaces, tabs, CR and LF are accepted before and after every token, including around the whole
// document.
TEST(JsonReaderTest, WhitespaceMayStandBetweenAllTokens) {
  const auto result = decodeJson<ServersResult>(
      " \r\n{ \"success\" :\t\"true\" ,\n \"data\" : { \"servers\" : [ ] } }\n ", httpJson);
  EXPECT_EQ(result.success, "true");
}

// The second "data" replaces the first one entirely: the server read under the first key does not
// survive or get merged in.
TEST(JsonReaderTest, LaterDuplicateKeysWinWhole) {
  const auto result =
      decodeJson<ServersResult>(R"({"success":"a","data":{"servers":[{"_id":"1","name":"A",)" +
                                    SERVER_KEYS + R"(}]},"success":"b","data":{"servers":[]}})",
                                httpJson);
  EXPECT_EQ(result.success, "b");
  EXPECT_TRUE(result.data.servers.empty());  // replaced, not merged
}

// "Success" does not match the field "success". The missing required field is reported with the
// type's serial name and path $, while the unmatched key is passed over as unknown under httpJson.
TEST(JsonReaderTest, KeysMatchCaseSensitively) {
  EXPECT_EQ(readFailure(R"({"Success":"true","data":{"servers":[]}})"),
            "Field 'success' is required for type with serial name "
            "'com.quorvex.qvxsdk.ServersResult', but it was missing at path: $");
}

// Under httpJson, an unquoted token where a text is expected is kept as its literal characters,
// not converted. An invalid byte such as 0xFF becomes U+FFFD, written EF BF BD.
TEST(JsonReaderTest, UnquotedTokensAreTakenLiterally) {
  EXPECT_EQ(readName("true"), "true");
  EXPECT_EQ(readName("17"), "17");
  EXPECT_EQ(readName("-1.5e3"), "-1.5e3");
  EXPECT_EQ(readName("a.b-c+d/e"), "a.b-c+d/e");
  EXPECT_EQ(readName("nullish"), "nullish");
  EXPECT_EQ(readName("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(readName("x\xFFy"), "x\xEF\xBF\xBDy");
}

// Escapes are decoded to UTF-8. Lone or unpaired surrogates and invalid or truncated UTF-8 become
// U+FFFD. A high surrogate followed by another high surrogate yields one U+FFFD, and the second
// then pairs with the low one. Raw control bytes inside a text are kept.
TEST(JsonReaderTest, TextsDecodeEscapesAndRepairBadUnicode) {
  const struct {
    std::string json;
    std::string text;
  } cases[] = {
      {R"("a\"b\\c\/d")", "a\"b\\c/d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // surrogate pair
      {R"("\ud800")", "\xEF\xBF\xBD"},            // lone high
      {R"("\udc00x")", "\xEF\xBF\xBDx"},          // lone low
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},                                                         // high, then no low
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},   // second one pairs
      {"\"x\xFF\xFEy\"", "x\xEF\xBF\xBD\xEF\xBF\xBDy"},              // invalid bytes
      {"\"\xE2\x82\"", "\xEF\xBF\xBD"},                              // truncated sequence
      {std::string("\"a\0b\x01\"", 6), std::string("a\0b\x01", 4)},  // raw controls kept
      {R"("")", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readName(c.json), c.text) << c.json;
}

// A floating-point field accepts a plain or a quoted number. A value too small to represent
// becomes zero keeping its sign, even with 100000 leading zeros or an exponent beyond any integer
// type.
TEST(JsonReaderTest, NumbersAreCheckedForFormAndRange) {
  EXPECT_EQ(readJitter("1"), 1.0);
  EXPECT_EQ(readJitter("\"2.5\""), 2.5);
  EXPECT_EQ(readJitter("-1E-2"), -0.01);
  EXPECT_EQ(readJitter("1.7976931348623157e308"), 1.7976931348623157e308);
  // Too small to represent: zero with the sign of the number.
  EXPECT_EQ(readJitter("1e-400"), 0.0);
  EXPECT_TRUE(std::signbit(readJitter("-1e-400")));
  EXPECT_EQ(readJitter("0." + std::string(100000, '0') + "1"), 0.0);
  EXPECT_EQ(readJitter("1e-99999999999999999999999"), 0.0);

  // Each refused value must give its fragment and also name the path $.Jitter, so the failure
  // points at the field.
  const struct {
    std::string value;
    std::string message;
  } refused[] = {
      {"NaN", "Non-finite number 'NaN' is refused"},
      {"\"Infinity\"", "Non-finite number 'Infinity' is refused"},
      {"-Infinity", "Non-finite number"},
      {"1e400", "Number '1e400' is too large for a 64-bit floating-point value"},
      {"1e99999999999999999999", "too large"},
      {"1" + std::string(100000, '0'), "too large"},
      {"0x10", "Expected a number but found '0x10'"},
      {"1.5.2", "Expected a number"},
      {"+1", "Expected a number"},
      {"\"\"", "Expected a number but found ''"},
      {"fast", "Expected a number but found 'fast'"},
      {"[1]", "Expected a number but found '['"},
  };
  for (const auto& c : refused) {
    const std::string json =
        R"({"Jitter":)" + c.value + R"(,"DownloadDetails":[],"UploadDetails":[]})";
    const std::string message = readFailure<QuorvexResultSession>(json);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.value << "\n" << message;
    EXPECT_NE(message.find("at path: $.Jitter"), std::string::npos) << message;
  }
}

// Ping is an optional 32-bit integer. Both bounds are accepted, as are a quoted number, -0 and
// null, which leaves it absent.
TEST(JsonReaderTest, IntegersMustFitIn32Bits) {
  const auto ping = [](const std::string& value) {
    const std::string json = R"({"Ping":)" + value + R"(,"DownloadDetails":[],"UploadDetails":[]})";
    return decodeJson<QuorvexResultSession>(json, httpJson).Ping;
  };
  EXPECT_EQ(ping("2147483647"), 2147483647);
  EXPECT_EQ(ping("-2147483648"), -2147483648LL);
  EXPECT_EQ(ping("\"17\""), 17);
  EXPECT_EQ(ping("-0"), 0);
  EXPECT_EQ(ping("null"), std::nullopt);

  // Values of integral size written as 1.0 or 1e2 are still refused, and 100000 nines gives a
  // range error rather than overflowing. An object is refused before any integer check, with
  // "Expected a number".
  const struct {
    std::string value;
    std::string message;
  } refused[] = {
      {"2147483648", "Number '2147483648' is out of the range of a 32-bit integer"},
      {"-2147483649", "out of the range"},
      {std::string(100000, '9'), "out of the range"},
      {"1.0", "Expected an integer but found '1.0'"},
      {"1e2", "Expected an integer"},
      {"true", "Expected an integer but found 'true'"},
      {"\"\"", "Expected an integer but found ''"},
      {"{}", "Expected a number but found '{'"},
  };
  for (const auto& c : refused) {
    const std::string json =
        R"({"Ping":)" + c.value + R"(,"DownloadDetails":[],"UploadDetails":[]})";
    const std::string message = readFailure<QuorvexResultSession>(json);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.value << "\n" << message;
  }
}

// nested wraps levels arrays, or single-key objects, around 1 under the unknown key x. With the
// record object counted as level 1, 199 wrappings reach exactly 200 levels and are read. 200
// wrappings make 201 and are refused, even though the value is only being skipped.
TEST(JsonReaderTest, NestingIsBoundedAlsoInsideSkippedValues) {
  // The record object is level 1, so 199 nested arrays under an unknown key still read.
  const auto nested = [](int levels, char open, char close) {
    std::string json = R"({"success":"true","data":{"servers":[]},"x":)";
    for (int i = 0; i < levels; ++i) json += open == '{' ? std::string(R"({"a":)") : "[";
    json += "1";
    for (int i = 0; i < levels; ++i) json += close;
    return json + "}";
  };
  EXPECT_NO_THROW(decodeJson<ServersResult>(nested(199, '[', ']'), httpJson));
  EXPECT_NO_THROW(decodeJson<ServersResult>(nested(199, '{', '}'), httpJson));
  for (const int levels : {200, 10000, 100000}) {
    const std::string message = readFailure(nested(levels, '[', ']'));
    EXPECT_NE(message.find("Nesting deeper than 200 levels"), std::string::npos) << message;
    EXPECT_NE(readFailure(nested(levels, '{', '}')).find("Nesting deeper than 200 levels"),
              std::string::npos);
  }
  // A top-level array is refused at its first byte as not an object, so a million '[' never reach
  // the nesting check.
  EXPECT_NE(readFailure(std::string(1000000, '[')).find("Expected an object"), std::string::npos);
}

// The 100 MiB text (100 << 20 = 104857600 bytes) is placed after an unknown key that is skipped,
// and must be read whole into success.
TEST(JsonReaderTest, HugeTextsReadInOnePass) {
  constexpr std::size_t size = 100u << 20;
  std::string json = R"({"data":{"servers":[]},"extra":"skipped","success":")";
  json.append(size, 'b');
  json += R"("})";
  EXPECT_EQ(decodeJson<ServersResult>(json, httpJson).success.size(), size);
  // Dropping the final quote and brace leaves the huge text open, which must fail as unterminated
  // rather than reading past the end.
  const std::string_view unterminated(json.data(), json.size() - 2);
  EXPECT_NE(readFailure(unterminated).find("Unterminated text"), std::string::npos);
}

// httpJson accepts an unquoted key, an unquoted text value and an unknown key, and consoleJson
// refuses each of them. The well-formed answer reads under both, so the strict settings refuse
// only these forms.
TEST(JsonReaderTest, StrictSettingsRefuseWhatLenientReadingAccepts) {
  const std::string unquotedKey = R"({success:"true","data":{"servers":[]}})";
  const std::string unquotedText = R"({"success":true,"data":{"servers":[]}})";
  const std::string unknownKey = R"({"success":"true","data":{"servers":[]},"x":1})";
  for (const std::string& json : {unquotedKey, unquotedText, unknownKey}) {
    EXPECT_NO_THROW(decodeJson<ServersResult>(json, httpJson)) << json;
    EXPECT_THROW(decodeJson<ServersResult>(json, consoleJson), JsonException) << json;
  }
  EXPECT_NE(readFailure(unknownKey, consoleJson).find("Unknown key 'x' at offset"),
            std::string::npos);
  EXPECT_NO_THROW(
      decodeJson<ServersResult>(R"({"success":"true","data":{"servers":[]}})", consoleJson));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
