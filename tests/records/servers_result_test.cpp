/*
 * Checks reading, writing, text forms and equality of ServersResult, its ServersResultData and the
 * QuorvexServer records it lists. Reading through httpJson accepts unquoted keys, turns numbers
 * and booleans into text, and skips unknown keys whatever their depth. A missing required key, or
 * a null, object or array in a text field, throws a JsonException whose message names the serial
 * name and the JSON path. readFailure returns that message. Writing a server with consoleJson puts
 * every key, even an empty one.
 */
#include "sdk/records/servers_result.h"

#include <gtest/gtest.h>

#include "sdk/records/json.h"

namespace com::quorvex::qvxsdk {
namespace {

// Decodes only as ServersResult, and returns the JsonException message or a fixed marker when
// reading succeeds.
std::string readFailure(std::string_view json) {
  try {
    decodeJson<ServersResult>(json, httpJson);
  } catch (const JsonException& failure) {
    return failure.what();
  }
  return "(read without failure)";
}

// The two servers are identical, and both are kept, in order.
TEST(ServersResultTest, ReadsTheServiceAnswer) {
  const auto result = decodeJson<ServersResult>(
      R"({"success":"true","data":{"servers":[)"
      R"({"_id":"7","name":"A","provider":"B","host":"h","garbage":"g","url":"u"},)"
      R"({"_id":"7","name":"A","provider":"B","host":"h","garbage":"g","url":"u"}]}})",
      httpJson);
  const QuorvexServer server{"7", "A", "B", "h", "g", "u"};
  EXPECT_EQ(result, (ServersResult{"true", {{server, server}}}));  // order and duplicates kept
}

// Keys have no quotes, and success and _id are a boolean and a number, yet they read as the texts
// "true" and "12". The unknown keys city, extra, list and meta are skipped whether they hold a
// text, nested objects or arrays.
TEST(ServersResultTest, ReadsLenientlyAndSkipsUnknownKeys) {
  const auto result = decodeJson<ServersResult>(
      R"({success:true,data:{servers:[{_id:12,name:"A",provider:"B",host:"h",garbage:"g",)"
      R"(url:"u",city:"X",extra:{"deep":[1,{"x":null}]},list:[[],{}]}]},meta:[1,2]})",
      httpJson);
  EXPECT_EQ(result.success, "true");
  ASSERT_EQ(result.data.servers.size(), 1u);
  EXPECT_EQ(result.data.servers[0], (QuorvexServer{"12", "A", "B", "h", "g", "u"}));
}

// The success field only holds the text it was given. "TRUE" keeps its case and the number 1
// becomes "1", so reading never decides whether the answer counts as a success.
TEST(ServersResultTest, AnyTextCountsForTheSuccessFlag) {
  // Reading succeeds; the caller compares the flag with "true".
  EXPECT_EQ(
      decodeJson<ServersResult>(R"({"success":"TRUE","data":{"servers":[]}})", httpJson).success,
      "TRUE");
  EXPECT_EQ(decodeJson<ServersResult>(R"({"success":1,"data":{"servers":[]}})", httpJson).success,
            "1");
  EXPECT_EQ(
      decodeJson<ServersResult>(R"({"success":false,"data":{"servers":[]}})", httpJson).success,
      "false");
  EXPECT_TRUE(decodeJson<ServersResult>(R"({"success":"true","data":{"servers":[]}})", httpJson)
                  .data.servers.empty());
}

// Paths index list elements from zero, so the third server is servers[2]. When several keys are
// missing, one message lists only the missing ones, in field order; name, host and url are present
// in the last case and are not named.
TEST(ServersResultTest, MissingKeysFailWithTheirPath) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"success":"false"})",
       "Field 'data' is required for type with serial name 'com.quorvex.qvxsdk.ServersResult', "
       "but it was missing at path: $"},
      {R"({"success":"true"})",
       "Field 'data' is required for type with serial name 'com.quorvex.qvxsdk.ServersResult', "
       "but it was missing at path: $"},
      {R"({"data":{"servers":[]}})",
       "Field 'success' is required for type with serial name "
       "'com.quorvex.qvxsdk.ServersResult', but it was missing at path: $"},
      {"{}",
       "Fields [success, data] are required for type with serial name "
       "'com.quorvex.qvxsdk.ServersResult', but they were missing at path: $"},
      {R"({"success":"true","data":{}})",
       "Field 'servers' is required for type with serial name "
       "'com.quorvex.qvxsdk.ServersResultData', but it was missing at path: $.data"},
      // The third server lacks url.
      {R"({"success":"true","data":{"servers":[)"
       R"({"_id":"1","name":"A","provider":"B","host":"h","garbage":"g","url":"u"},)"
       R"({"_id":"2","name":"A","provider":"B","host":"h","garbage":"g","url":"u"},)"
       R"({"_id":"3","name":"A","provider":"B","host":"h","garbage":"g"}]}})",
       "Field 'url' is required for type with serial name 'com.quorvex.qvxsdk.QuorvexServer', "
       "but it was missing at path: $.data.servers[2]"},
      {R"({"success":"true","data":{"servers":[{"name":"A","host":"h","url":"u"}]}})",
       "Fields [_id, provider, garbage] are required for type with serial name "
       "'com.quorvex.qvxsdk.QuorvexServer', but they were missing at path: $.data.servers[0]"},
  };
  for (const auto& c : cases) EXPECT_EQ(readFailure(c.json), c.message) << c.json;
}

// A null, an empty or filled object, and an array are each refused for a text field. The message
// names the exact key path. Only the quoted form "null" reads as the four-letter text.
TEST(ServersResultTest, ServerTextsRefuseNullObjectsAndArrays) {
  const char* values[] = {"null", "{}", "[]", R"({"a":1})"};
  for (const char* value : values) {
    const std::string json = std::string(R"({"success":"true","data":{"servers":[{"_id":)") +
                             value +
                             R"(,"name":"A","provider":"B","host":"h","garbage":"g","url":"u"}]}})";
    const std::string message = readFailure(json);
    EXPECT_NE(message.find("Expected a text"), std::string::npos) << message;
    EXPECT_NE(message.find("at path: $.data.servers[0]._id"), std::string::npos) << message;
  }
  // A quoted "null" is a text like any other.
  const auto quoted = decodeJson<QuorvexServer>(
      R"({"_id":"null","name":"","provider":"","host":"","garbage":"","url":""})", httpJson);
  EXPECT_EQ(quoted._id, "null");
}

// Even a default server writes all six keys with empty texts. An empty list writes [], while an
// absent list writes null.
TEST(ServersResultTest, ServerListIsWrittenCompactWithEveryKey) {
  const std::vector<QuorvexServer> servers{{"7", "A", "B", "h", "g", "u"}, {}};
  EXPECT_EQ(encodeJson(servers, consoleJson),
            R"([{"_id":"7","name":"A","provider":"B","host":"h","garbage":"g","url":"u"},)"
            R"({"_id":"","name":"","provider":"","host":"","garbage":"","url":""}])");
  EXPECT_EQ(encodeJson(std::vector<QuorvexServer>{}, consoleJson), "[]");
  EXPECT_EQ(encodeJson(std::optional<std::vector<QuorvexServer>>{}, consoleJson), "null");
}

// encodeJson escapes the quotation marks with backslashes, while toText writes the text as it
// stands.
TEST(ServersResultTest, QuotationMarkIsEscapedInJsonButNotInText) {
  const QuorvexServer server{"1", "Say \"hi\"", "B", "h", "g", "u"};
  EXPECT_EQ(encodeJson(server, consoleJson),
            R"({"_id":"1","name":"Say \"hi\"","provider":"B","host":"h","garbage":"g","url":"u"})");
  EXPECT_EQ(toText(server),
            R"(QuorvexServer(_id=1, name=Say "hi", provider=B, host=h, garbage=g, url=u))");
}

// Nested records show their own text forms inside the parent's. Lists join elements with ", "
// inside brackets, and an empty list shows [].
TEST(ServersResultTest, TextForms) {
  const QuorvexServer server{"7", "A", "B", "h", "g", "u"};
  EXPECT_EQ(toText(server), "QuorvexServer(_id=7, name=A, provider=B, host=h, garbage=g, url=u)");
  EXPECT_EQ(toText(QuorvexServer{}),
            "QuorvexServer(_id=, name=, provider=, host=, garbage=, url=)");
  EXPECT_EQ(toText(std::vector<QuorvexServer>{server, server}),
            "[" + toText(server) + ", " + toText(server) + "]");
  EXPECT_EQ(toText(ServersResultData{}), "ServersResultData(servers=[])");
  EXPECT_EQ(
      toText(ServersResult{"true", {{server}}}),
      "ServersResult(success=true, data=ServersResultData(servers=[" + toText(server) + "]))");
}

// Appending "x" to any one of the six text members breaks equality. The loop over pointers to
// members runs one body for each field.
TEST(ServersResultTest, EqualityComparesEveryText) {
  const QuorvexServer server{"7", "A", "B", "h", "g", "u"};
  EXPECT_EQ(server, server);
  for (auto member : {&QuorvexServer::_id, &QuorvexServer::name, &QuorvexServer::provider,
                      &QuorvexServer::host, &QuorvexServer::garbage, &QuorvexServer::url}) {
    QuorvexServer other = server;
    other.*member += "x";
    EXPECT_NE(server, other);
  }
  // A list holding one server differs from an empty list.
  EXPECT_NE((ServersResult{"true", {{server}}}), (ServersResult{"true", {}}));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
