/*
 * Checks SpeedtestState, the QuorvexError values made by errorOf, and PingsResult: their JSON
 * output, copying, equality and text forms. SpeedtestState keeps its two detail lists behind
 * shared pointers. A copy therefore shares the very lists of its source, and appends through
 * either show in both. Equality compares list contents and double bit patterns, not the pointers.
 * SpeedtestState and QuorvexError write every key, with null for absent values. Writing a NaN or
 * an infinity throws JsonException.
 */
#include "sdk/records/speedtest_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sdk/records/json.h"
#include "sdk/records/pings_result.h"

namespace com::quorvex::qvxsdk {
namespace {

// STAGE_ERROR is written as -1, and ERROR_GET_SERVERS as code 3100 with its fixed message. The
// absent details give null. The default lists give [], and the absent result gives null.
TEST(SpeedtestStateTest, ErrorOverTheInitialStateWritesEveryKey) {
  SpeedtestState state;
  state.stage = STAGE_ERROR;
  state.error = errorOf(ERROR_GET_SERVERS);
  EXPECT_EQ(encodeJson(state, consoleJson),
            R"({"stage":-1,"error":{"code":3100,"message":"Get servers failed","details":null},)"
            R"("serverSelection":0,"ping":0,"jitter":0.0,"losses":0.0,"download":0.0,)"
            R"("downloadDetails":[],"upload":0.0,"uploadDetails":[],"result":null})");
}

// The result is written as a session, so it leaves out its default fields but keeps both list
// keys.
TEST(SpeedtestStateTest, WritesListsAndTheStoredResult) {
  SpeedtestState state;
  state.stage = STAGE_DONE;
  state.download = 12.5;
  state.downloadDetails->push_back(11.0);
  state.downloadDetails->push_back(12.5);
  state.result = QuorvexResultSession{};
  state.result->TestID = "t";
  EXPECT_EQ(encodeJson(state, consoleJson),
            R"({"stage":5,"error":null,"serverSelection":0,"ping":0,"jitter":0.0,"losses":0.0,)"
            R"("download":12.5,"downloadDetails":[11.0,12.5],"upload":0.0,"uploadDetails":[],)"
            R"("result":{"TestID":"t","DownloadDetails":[],"UploadDetails":[]}})");
}

// The copy starts with one download sample, 80.25. After current appends 81.0, the copy holds two,
// because both states point to one list.
TEST(SpeedtestStateTest, CopyWithAnErrorKeepsEverythingElseAndTheVeryLists) {
  SpeedtestState current;
  current.stage = STAGE_DOWNLOAD;
  current.serverSelection = 0;
  current.ping = 23;
  current.jitter = 1.5;
  current.losses = 2.0;
  current.download = 80.25;
  current.upload = 0.0;
  current.downloadDetails->push_back(80.25);

  SpeedtestState failed = current;
  failed.stage = STAGE_ERROR;
  failed.error = errorOf(ERROR_NETWORK, "timeout");

  // Comparing shared pointers compares addresses, so this checks that the lists are the same
  // objects, not only equal ones.
  EXPECT_EQ(failed.downloadDetails, current.downloadDetails);  // same list objects
  EXPECT_EQ(failed.uploadDetails, current.uploadDetails);
  EXPECT_EQ(failed.ping, 23);
  EXPECT_EQ(failed.download, 80.25);
  EXPECT_EQ(failed.error, (QuorvexError{ERROR_NETWORK, "Network request error", "timeout"}));
  current.downloadDetails->push_back(81.0);
  EXPECT_EQ(failed.downloadDetails->size(), 2u);  // later appends show in every copy
}

// next shares current's list, so appending 5.0 through next changes current too, and the two stay
// equal.
TEST(SpeedtestStateTest, EqualityComparesListContentsAndDoubleBits) {
  SpeedtestState current;
  SpeedtestState next = current;
  next.downloadDetails->push_back(5.0);  // appended to the shared list
  EXPECT_EQ(next, current);              // so nothing new would be published

  SpeedtestState separate;
  // A new list holding the same elements is equal by contents until one of them changes.
  separate.downloadDetails = std::make_shared<std::vector<double>>(*current.downloadDetails);
  EXPECT_EQ(separate, current);
  separate.downloadDetails->push_back(6.0);
  EXPECT_NE(separate, current);

  SpeedtestState negativeZero;
  // The bit-pattern rule makes -0.0 differ from the default 0.0.
  negativeZero.jitter = -0.0;
  EXPECT_NE(negativeZero, SpeedtestState{});

  SpeedtestState withError;
  withError.error = errorOf(ERROR_PING);
  EXPECT_NE(withError, SpeedtestState{});
  SpeedtestState withResult;
  withResult.result = QuorvexResultSession{};
  EXPECT_NE(withResult, SpeedtestState{});
}

// The stage is shown as its number. Absent values show null, doubles show a fraction digit, and
// list elements are joined by ", ".
TEST(SpeedtestStateTest, TextForm) {
  SpeedtestState state;
  state.uploadDetails->push_back(1.25);
  EXPECT_EQ(toText(state),
            "SpeedtestState(stage=0, error=null, serverSelection=0, ping=0, jitter=0.0, "
            "losses=0.0, download=0.0, downloadDetails=[], upload=0.0, uploadDetails=[1.25], "
            "result=null)");
}

// NaN, +infinity and -infinity are each refused, both in a single field and inside a list, in each
// of the two formats.
TEST(SpeedtestStateTest, NonFiniteMeasurementsCannotBeWritten) {
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SpeedtestState state;
    state.jitter = bad;
    EXPECT_THROW(encodeJson(state, consoleJson), JsonException);
    SpeedtestState sampled;
    sampled.uploadDetails->push_back(bad);
    EXPECT_THROW(encodeJson(sampled, httpJson), JsonException);
  }
}

// errorOf(code) fills in the fixed message for that code and leaves details absent. An unknown
// code such as 42 has the empty message.
TEST(QuorvexErrorTest, CodesCarryTheirFixedMessages) {
  const struct {
    int32_t code;
    const char* message;
  } cases[] = {
      {ERROR_STOPPED, "Stopped"},
      {ERROR_NETWORK, "Network request error"},
      {ERROR_HTTP_STATUS, "Http status code incorrect"},
      {ERROR_GET_SERVERS, "Get servers failed"},
      {ERROR_PING, "Ping failed"},
      {ERROR_SAVE_RESULT, "Save result failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.code), (QuorvexError{c.code, c.message, std::nullopt}));
  }
  EXPECT_EQ(errorOf(ERROR_HTTP_STATUS, "404 Not Found").details, "404 Not Found");
  EXPECT_EQ(errorMessage(42), "");
}

// A default error still writes all three keys. An empty details text is present, so it is written
// as "" rather than null.
TEST(QuorvexErrorTest, JsonAlwaysHoldsAllThreeKeys) {
  EXPECT_EQ(encodeJson(QuorvexError{}, consoleJson), R"({"code":0,"message":"","details":null})");
  EXPECT_EQ(encodeJson(errorOf(ERROR_SAVE_RESULT, ""), consoleJson),
            R"({"code":3300,"message":"Save result failed","details":""})");
}

TEST(QuorvexErrorTest, TextFormShowsAbsentDetailsAsNull) {
  EXPECT_EQ(toText(errorOf(ERROR_NETWORK)),
            "QuorvexError(code=2100, message=Network request error, details=null)");
  EXPECT_EQ(toText(errorOf(ERROR_HTTP_STATUS, "500 Internal Server Error")),
            "QuorvexError(code=2200, message=Http status code incorrect, "
            "details=500 Internal Server Error)");
  // Absent details and empty details are different values.
  EXPECT_NE(errorOf(ERROR_NETWORK), errorOf(ERROR_NETWORK, ""));
}

// The default PingsResult has bestPing -1, no pings and jitter 0.0. Pings compare in order, and
// jitter compares by bit pattern, so -0.0 differs from 0.0.
TEST(PingsResultTest, TextFormAndEquality) {
  const PingsResult result{12, {15, -1, 12}, 1.5};
  EXPECT_EQ(toText(result), "PingsResult(bestPing=12, pings=[15, -1, 12], jitter=1.5)");
  EXPECT_EQ(toText(PingsResult{}), "PingsResult(bestPing=-1, pings=[], jitter=0.0)");
  EXPECT_EQ(result, (PingsResult{12, {15, -1, 12}, 1.5}));
  EXPECT_NE(result, (PingsResult{12, {15, 12, -1}, 1.5}));
  EXPECT_NE(result, (PingsResult{12, {15, -1, 12}, 1.25}));
  EXPECT_NE((PingsResult{-1, {}, 0.0}), (PingsResult{-1, {}, -0.0}));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
