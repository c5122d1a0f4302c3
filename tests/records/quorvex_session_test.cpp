/*
 * Checks the JSON and text forms of QuorvexSession and of NativePlatform. When writing, a field is
 * omitted when it equals its default and written otherwise, in a fixed field order under both
 * settings. The text form lists every field and masks the API key, while the JSON body carries the
 * key in full. Reading what was written must give an equal session, and equality must take every
 * field into account.
 */
#include "sdk/records/quorvex_session.h"

#include <gtest/gtest.h>

#include "sdk/records/json.h"
#include "sdk/records/native_platform.h"

namespace com::quorvex::qvxsdk {
namespace {

TEST(QuorvexSessionTest, AllDefaultsWriteAnEmptyObject) {
  EXPECT_EQ(encodeJson(QuorvexSession{}, consoleJson), "{}");
  EXPECT_EQ(encodeJson(QuorvexSession{}, httpJson), "{}");
}

TEST(QuorvexSessionTest, WritesOnlyChangedFieldsUnderBothSettings) {
  QuorvexSession session;
  // Output follows the record's field order, not the order of assignment.
  session.ping = 12;  // assigned first, still written after serverID
  session.serverID = "7";
  EXPECT_EQ(encodeJson(session, httpJson), "{\n    \"serverID\": \"7\",\n    \"ping\": 12\n}");
  EXPECT_EQ(encodeJson(session, consoleJson), R"({"serverID":"7","ping":12})");
}

// Omission compares each field with its default value. For example ping is omitted at -1 and
// locationAccuracy at 1, while 0 is written for either. -0.0 is written although it compares equal
// to 0.0 with ==, so omission tells the signs apart. For losses, ping and hostname the default is
// a value, so setting nullopt is written as null.
TEST(QuorvexSessionTest, DefaultOmissionComparesByValue) {
  const struct {
    void (*change)(QuorvexSession&);
    const char* json;
  } cases[] = {
      {[](QuorvexSession& s) { s.apiKey = " "; }, R"({"apiKey":" "})"},
      {[](QuorvexSession& s) { s.apiKey = ""; }, "{}"},
      {[](QuorvexSession& s) { s.pingDetails = "[]"; }, R"({"pingDetails":"[]"})"},
      {[](QuorvexSession& s) { s.ping = 0; }, R"({"ping":0})"},
      {[](QuorvexSession& s) { s.ping = -1; }, "{}"},
      {[](QuorvexSession& s) { s.locationAccuracy = 0; }, R"({"locationAccuracy":0})"},
      {[](QuorvexSession& s) { s.locationAccuracy = 1; }, "{}"},
      {[](QuorvexSession& s) { s.locationGPS = 1; }, R"({"locationGPS":1})"},
      {[](QuorvexSession& s) { s.jitter = 0.0; }, "{}"},
      {[](QuorvexSession& s) { s.jitter = -0.0; }, R"({"jitter":-0.0})"},
      {[](QuorvexSession& s) { s.losses = std::nullopt; }, R"({"losses":null})"},
      {[](QuorvexSession& s) { s.ping = std::nullopt; }, R"({"ping":null})"},
      {[](QuorvexSession& s) { s.hostname = std::nullopt; }, R"({"hostname":null})"},
      {[](QuorvexSession& s) { s.download = 1e7; }, R"({"download":1.0E7})"},
  };
  for (const auto& c : cases) {
    QuorvexSession session;
    c.change(session);
    EXPECT_EQ(encodeJson(session, consoleJson), c.json);
  }
}

// Detail fields hold texts already built by listText, so they are written as JSON strings, not
// arrays.
TEST(QuorvexSessionTest, DetailsAreWrittenAsListTexts) {
  QuorvexSession session;
  session.pingDetails = listText(std::vector<int32_t>{12, -1});
  session.downloadDetails = listText(std::vector<double>{1.5, 2.0});
  EXPECT_EQ(encodeJson(session, consoleJson),
            R"({"pingDetails":"[12, -1]","downloadDetails":"[1.5, 2.0]"})");
}

// The service body gets the real key. The text form shows only the last four characters of a
// 16-character key, and a 5-character key is hidden entirely as ****.
TEST(QuorvexSessionTest, ServiceBodyCarriesTheRealKeyWhileTheTextMasksIt) {
  QuorvexSession session;
  session.apiKey = "0123456789abcdef";
  EXPECT_EQ(encodeJson(session, httpJson), "{\n    \"apiKey\": \"0123456789abcdef\"\n}");
  const std::string text = toText(session);
  EXPECT_NE(text.find(", apiKey=****cdef, "), std::string::npos) << text;
  EXPECT_EQ(text.find("0123"), std::string::npos) << text;
  session.apiKey = "short";
  EXPECT_NE(toText(session).find(", apiKey=****, "), std::string::npos);
}

// The text form lists every field in order even when it holds its default; empty texts are left
// blank after '='.
TEST(QuorvexSessionTest, TextFormOfDefaults) {
  EXPECT_EQ(toText(QuorvexSession{}),
            "QuorvexSession(startTime=, serverID=, apiKey=, versionApp=, platform=, os=, "
            "deviceID=, deviceModel=, deviceBrand=, connectionType=, hostname=, ssid=, bssid=, "
            "hidden=, speed=, rssi=, frequency=, mobileType=, mobileOperator=, mobileMcc=, "
            "mobileMnc=, mobileAccess=, locationGPS=0, locationAccuracy=1, "
            "locationLatitude=0.0, locationLongitude=0.0, jitter=0.0, ping=-1, pingDetails=, "
            "losses=0.0, lossesDetails=, download=0.0, downloadDetails=, upload=0.0, "
            "uploadDetails=)");
}

// Reading back keeps a nullopt uploadDetails and a ping of 0, and an empty object reads to an
// all-default session.
TEST(QuorvexSessionTest, ReadsBackWhatItWrites) {
  QuorvexSession session;
  session.startTime = "2024-01-02T03:04:05Z";
  session.apiKey = "k";
  session.locationLatitude = -33.5;
  session.ping = 0;
  session.uploadDetails = std::nullopt;
  EXPECT_EQ(decodeJson<QuorvexSession>(encodeJson(session, httpJson), httpJson), session);
  EXPECT_EQ(decodeJson<QuorvexSession>("{}", httpJson), QuorvexSession{});
}

// One changed text field, or an optional set to nullopt, is each enough to make two sessions
// unequal.
TEST(QuorvexSessionTest, EqualityCoversEveryField) {
  QuorvexSession a;
  QuorvexSession b;
  EXPECT_EQ(a, b);
  b.mobileAccess = "x";
  EXPECT_NE(a, b);
  b = a;
  b.uploadDetails = std::nullopt;
  EXPECT_NE(a, b);
}

// The accessors, reached through the Platform base, return the constructor's arguments in order:
// platform, name, id, brand, model and connection type.
TEST(NativePlatformTest, KeepsTheTextsOfItsConstructor) {
  const NativePlatform device("macOS", "Version 14.1", "host-1", "Apple", "Mac", "wifi");
  const Platform& platform = device;
  EXPECT_EQ(platform.platform(), "macOS");
  EXPECT_EQ(platform.name(), "Version 14.1");
  EXPECT_EQ(platform.id(), "host-1");
  EXPECT_EQ(platform.brand(), "Apple");
  EXPECT_EQ(platform.model(), "Mac");
  EXPECT_EQ(platform.connectionType(), "wifi");
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
