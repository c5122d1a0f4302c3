/*
 * Checks how a QuorvexResultSession and the ResultResult envelope around it are read from JSON
 * with httpJson, written back with consoleJson or httpJson, compared, and shown as text. Reading
 * fills fields by key name, skips unknown keys, gives defaults for missing optional keys and keeps
 * null as an absent value. It throws JsonException, with the JSON path, when a required key is
 * missing or a value has the wrong form. In the shown outputs, writing leaves out optional fields
 * that still hold their defaults, while the two list keys are written even when empty. So a
 * minimal answer reads back to the same text.
 */
#include "sdk/records/result_result.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdk/records/json.h"

namespace com::quorvex::qvxsdk {
namespace {

// Decodes json as T with httpJson and returns the JsonException message, or a fixed marker when
// decoding succeeds. Failures can then be compared as plain strings, and an input that wrongly
// decodes shows up as a readable mismatch. Only JsonException is caught, so any other exception
// still fails the test.
template <class T>
std::string readFailure(std::string_view json) {
  try {
    decodeJson<T>(json, httpJson);
  } catch (const JsonException& failure) {
    return failure.what();
  }
  return "(read without failure)";
}

// A body with only the two list keys equals a default-constructed session. Writing it with
// consoleJson gives the same compact text, because every other field still holds its default and
// is left out.
TEST(QuorvexResultSessionTest, MinimalAnswerTakesDefaultsAndWritesBackTheSame) {
  const auto session =
      decodeJson<QuorvexResultSession>(R"({"DownloadDetails":[],"UploadDetails":[]})", httpJson);
  EXPECT_EQ(session, QuorvexResultSession{});
  EXPECT_EQ(session.TestID, "");
  EXPECT_EQ(session.Ping, 0);
  EXPECT_EQ(encodeJson(session, consoleJson), R"({"DownloadDetails":[],"UploadDetails":[]})");
}

// The explicit Losses 0 equals the default, so it is not written back. Extra is dropped on
// reading. A null UploadDetails stays absent rather than becoming an empty list, and it is written
// as null.
TEST(QuorvexResultSessionTest, SkipsUnknownKeysAndKeepsNullLists) {
  const auto session = decodeJson<QuorvexResultSession>(
      R"({"TestID":"abc","Losses":0,"DownloadDetails":[1.5],"UploadDetails":null,"Extra":1})",
      httpJson);
  EXPECT_EQ(session.TestID, "abc");
  EXPECT_EQ(session.Losses, 0.0);
  EXPECT_EQ(session.DownloadDetails, std::vector<double>{1.5});
  EXPECT_FALSE(session.UploadDetails.has_value());
  EXPECT_EQ(encodeJson(session, consoleJson),
            R"({"TestID":"abc","DownloadDetails":[1.5],"UploadDetails":null})");
}

// Ping can be in three states. A JSON null makes it absent, which is shown and written as null. A
// missing key gives the default 0, which toText shows as 0.
TEST(QuorvexResultSessionTest, NullMakesAFieldAbsentWhileAMissingKeyGivesTheDefault) {
  const auto nullPing = decodeJson<QuorvexResultSession>(
      R"({"Ping":null,"DownloadDetails":[],"UploadDetails":[]})", httpJson);
  EXPECT_FALSE(nullPing.Ping.has_value());
  // The search includes the surrounding ", " separators, so it can only match the Ping field
  // itself.
  EXPECT_NE(toText(nullPing).find(", Ping=null, "), std::string::npos);
  EXPECT_EQ(encodeJson(nullPing, consoleJson),
            R"({"Ping":null,"DownloadDetails":[],"UploadDetails":[]})");

  const auto missingPing =
      decodeJson<QuorvexResultSession>(R"({"DownloadDetails":[],"UploadDetails":[]})", httpJson);
  EXPECT_EQ(missingPing.Ping, 0);
  EXPECT_NE(toText(missingPing).find(", Ping=0, "), std::string::npos);
}

// A single missing key is reported as "Field '...' is", and several as "Fields [...] are" in field
// order. The message carries the record's serial name and the path to the object that lacks them.
// A nested record gives the full path, for example $.data.session.
TEST(QuorvexResultSessionTest, BothListKeysAreRequired) {
  const std::string serial = "'com.quorvex.qvxsdk.QuorvexResultSession'";
  // Every other key of the session is present, so UploadDetails is the only one the message may
  // name.
  EXPECT_EQ(readFailure<QuorvexResultSession>(
                R"({"TestID":"a","ClientIP":"b","Provider":"c","ConnectionType":"d",)"
                R"("LocationType":"e","LocationLat":1,"LocationLng":2,"LocationCountry":"f",)"
                R"("LocationAAL1":"g","LocationAAL2":"h","LocationLocality":"i","Ping":3,)"
                R"("Jitter":4,"Losses":5,"Download":6,"DownloadDetails":[],"Upload":7})"),
            "Field 'UploadDetails' is required for type with serial name " + serial +
                ", but it was missing at path: $");
  EXPECT_EQ(readFailure<QuorvexResultSession>("{}"),
            "Fields [DownloadDetails, UploadDetails] are required for type with serial name " +
                serial + ", but they were missing at path: $");
  EXPECT_EQ(readFailure<ResultResult>(R"({"success":"true","data":{"session":{"Ping":1}}})"),
            "Fields [DownloadDetails, UploadDetails] are required for type with serial name " +
                serial + ", but they were missing at path: $.data.session");
}

// Each input differs from a valid one in a single value. Only the fact that reading fails is
// checked, not the wording.
TEST(QuorvexResultSessionTest, WrongValueFormsFail) {
  const char* inputs[] = {
      R"({"Ping":[1],"DownloadDetails":[],"UploadDetails":[]})",         // list for an integer
      R"({"Ping":1.5,"DownloadDetails":[],"UploadDetails":[]})",         // fraction for an integer
      R"({"Ping":2147483648,"DownloadDetails":[],"UploadDetails":[]})",  // out of range
      R"({"Jitter":"fast","DownloadDetails":[],"UploadDetails":[]})",    // not a number
      R"({"DownloadDetails":[null],"UploadDetails":[]})",                // null element
      R"({"DownloadDetails":{},"UploadDetails":[]})",                    // object for a list
      R"({"DownloadDetails":"[1.5]","UploadDetails":[]})",               // text for a list
  };
  for (const char* input : inputs) {
    EXPECT_NE(readFailure<QuorvexResultSession>(input), "(read without failure)") << input;
  }
}

// Numbers may come quoted, in exponent form such as 1E2 = 100, or as integers for double fields.
// The integer field Ping takes "17" because it has no fraction. Upload is a double, so -2147483648
// is read as -2147483648.0.
TEST(QuorvexResultSessionTest, NumbersComeQuotedOrWithoutFraction) {
  const auto session = decodeJson<QuorvexResultSession>(
      R"({"Ping":"17","Jitter":"1.25","Losses":3,"LocationLat":-0,"Download":1E2,)"
      R"("DownloadDetails":[1,"2.5",3e0],"UploadDetails":[],"Upload":-2147483648})",
      httpJson);
  EXPECT_EQ(session.Ping, 17);
  EXPECT_EQ(session.Jitter, 1.25);
  EXPECT_EQ(session.Losses, 3.0);
  // -0.0 == 0.0 holds in C++, so only signbit can show that the sign of "-0" survived reading.
  EXPECT_TRUE(std::signbit(*session.LocationLat));
  EXPECT_EQ(session.Download, 100.0);
  EXPECT_EQ(session.Upload, -2147483648.0);
  EXPECT_EQ(session.DownloadDetails, (std::vector<double>{1.0, 2.5, 3.0}));
}

// Double fields compare by bit pattern. So -0.0 differs from 0.0, and two NaNs with one pattern
// are equal, although == would say the opposite. The same rule holds for list elements.
TEST(QuorvexResultSessionTest, EqualityUsesBitPatternsForDoubles) {
  QuorvexResultSession a;
  QuorvexResultSession b;
  b.Jitter = -0.0;
  EXPECT_NE(a, b);
  a.Jitter = std::nan("");
  b.Jitter = std::nan("");
  EXPECT_EQ(a, b);
  a.DownloadDetails = std::vector<double>{0.0};
  b.DownloadDetails = std::vector<double>{-0.0};
  EXPECT_NE(a, b);
  b.DownloadDetails = std::nullopt;
  EXPECT_NE(a, b);  // absent equals only absent
}

// httpJson indents by four spaces and puts each list element on its own line. An empty list stays
// [] on one line. A whole double keeps a fraction digit, so 2.0 stays 2.0.
TEST(QuorvexResultSessionTest, PrettyOutputPutsListElementsOnTheirOwnLines) {
  QuorvexResultSession session;
  session.TestID = "abc";
  session.DownloadDetails = std::vector<double>{1.5, 2.0};
  EXPECT_EQ(encodeJson(session, httpJson),
            "{\n"
            "    \"TestID\": \"abc\",\n"
            "    \"DownloadDetails\": [\n"
            "        1.5,\n"
            "        2.0\n"
            "    ],\n"
            "    \"UploadDetails\": []\n"
            "}");
}

// All fields appear in field order. Empty texts show nothing after "=", doubles show at least one
// fraction digit, and an absent list shows null.
TEST(QuorvexResultSessionTest, TextFormListsAllFieldsInOrder) {
  QuorvexResultSession session;
  session.TestID = "t1";
  session.Ping = 12;
  session.Losses = 1.5;
  session.UploadDetails = std::nullopt;
  EXPECT_EQ(toText(session),
            "QuorvexResultSession(TestID=t1, ClientIP=, Provider=, ConnectionType=, "
            "LocationType=, LocationLat=0.0, LocationLng=0.0, LocationCountry=, LocationAAL1=, "
            "LocationAAL2=, LocationLocality=, Ping=12, Jitter=0.0, Losses=1.5, Download=0.0, "
            "DownloadDetails=[], Upload=0.0, UploadDetails=null)");
}

// success is a text field, so the JSON boolean true reads as "true". A missing name gives the
// default empty text, while a null name makes it absent. A null session and a missing session both
// leave it absent.
TEST(ResultResultTest, ReadsRefusalsAndSuccesses) {
  const struct {
    const char* json;
    ResultResult expected;
  } cases[] = {
      {R"({"success":"false","data":{}})", {"false", {std::nullopt, ""}}},
      {R"({"success":"false","data":{"name":"quota"}})", {"false", {std::nullopt, "quota"}}},
      {R"({"success":"false","data":{"name":null}})", {"false", {std::nullopt, std::nullopt}}},
      {R"({"success":"true","data":{}})", {"true", {std::nullopt, ""}}},
      {R"({"success":"true","data":{"session":null}})", {"true", {std::nullopt, ""}}},
      {R"({"success":true,"data":{"session":{"DownloadDetails":[],"UploadDetails":[]}}})",
       {"true", {QuorvexResultSession{}, ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeJson<ResultResult>(c.json, httpJson), c.expected) << c.json;
  }
}

// Each case lacks exactly one envelope key, so the message names only that key, at the root path
// $.
TEST(ResultResultTest, EnvelopeKeysAreRequired) {
  EXPECT_EQ(readFailure<ResultResult>(R"({"success":"false"})"),
            "Field 'data' is required for type with serial name "
            "'com.quorvex.qvxsdk.ResultResult', but it was missing at path: $");
  EXPECT_EQ(readFailure<ResultResult>(R"({"data":{}})"),
            "Field 'success' is required for type with serial name "
            "'com.quorvex.qvxsdk.ResultResult', but it was missing at path: $");
}

// The defaults are an absent session and an empty name, so a default record writes {} in both
// formats. An absent name and a single space both differ from the default, so each is written.
TEST(ResultResultTest, DataWritesOnlyWhatDiffersFromTheDefaults) {
  EXPECT_EQ(encodeJson(ResultResultData{}, consoleJson), "{}");
  EXPECT_EQ(encodeJson(ResultResultData{}, httpJson), "{}");
  EXPECT_EQ(encodeJson(ResultResultData{std::nullopt, std::nullopt}, consoleJson),
            R"({"name":null})");
  EXPECT_EQ(encodeJson(ResultResultData{std::nullopt, " "}, consoleJson), R"({"name":" "})");
  EXPECT_EQ(encodeJson(ResultResultData{std::nullopt, std::nullopt}, httpJson),
            "{\n    \"name\": null\n}");
}

TEST(ResultResultTest, TextForms) {
  EXPECT_EQ(toText(ResultResultData{}), "ResultResultData(session=null, name=)");
  EXPECT_EQ(toText(ResultResult{"false", {std::nullopt, std::nullopt}}),
            "ResultResult(success=false, data=ResultResultData(session=null, name=null))");
}

// At top level an absent session writes null, and a present one writes as a record.
TEST(ResultResultTest, AbsentStoredResultIsWrittenAsNull) {
  EXPECT_EQ(encodeJson(std::optional<QuorvexResultSession>{}, consoleJson), "null");
  EXPECT_EQ(encodeJson(std::optional<QuorvexResultSession>{QuorvexResultSession{}}, consoleJson),
            R"({"DownloadDetails":[],"UploadDetails":[]})");
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
