/*
 * Tests the engine's saveResult against a local HTTP service. The record is posted as JSON with
 * the API key. The stage moves to STAGE_SAVING, and the decoded answer then leads either to
 * STAGE_DONE with the stored result or to STAGE_ERROR with an error. The fixture holds one
 * prepared record and offers two ways to run a save: saveWatched follows the state on a shared
 * loop, and save runs it on a private loop. Debug output is captured, so tests can check that the
 * key appears only masked and that each answer maps to its stage and error.
 */
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/platform/output.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/records/json.h"
#include "sdk/records/text_form.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/http_test_fixture.h"

namespace com::quorvex::qvxsdk {
namespace {

using engine_test::jsonAnswer;
using engine_test::linesOf;
using engine_test::recordStates;
using test::Answer;

// One value serves the service setup, the record and the header check, so the tests can compare
// the posted key and show that it never reaches the debug output.
constexpr const char* API_KEY = "abcdefghijklmnop";

class SaveResultTest : public test::HttpServiceTest {
 protected:
  SaveResultTest() {
    engine_test::useTestService(engine, service, API_KEY);
    // Only these fields are set; the compact JSON in the debug test shows that the ones left at
    // their defaults are omitted.
    record.startTime = "2026-12-14T06:49:18Z";
    record.serverID = "7";
    record.apiKey = API_KEY;
    record.jitter = 1.5;
    record.ping = 19;
    record.pingDetails = "[19, 20]";
  }

  /// Runs saveResult with a follower of the state; returns the states it saw. The answer
  /// takes a while, so that the follower sees the saving stage on its own.
  std::vector<SpeedtestState> saveWatched() {
    Answer stored;
    // The default body is the stored answer whose TestID and ClientIP the first test checks.
    stored.body = test::TestService::defaultResultBody();
    stored.delayMs = 50;
    service.answerResult(stored);
    std::vector<SpeedtestState> seen;
    runEventLoop([&]() -> asio::awaitable<void> {
      const auto executor = co_await asio::this_coro::executor;
      // seen[0] is the value present on subscribing, so a save gives three entries: before, saving
      // and done.
      Job follower = launch(executor, recordStates(engine.state, &seen));
      co_await yieldNow();
      co_await engine.saveResult(record);
      // The extra turn lets the done state reach the follower before it is cancelled.
      co_await yieldNow();
      follower.cancel();
    });
    return seen;
  }

  /// Bounded: runs saveResult on a private loop.
  void save() { test::runAwaitable(saveThenTrue(&engine, record)); }

  // saved is taken by value, so the coroutine frame owns its own copy of the record for the whole
  // await.
  static asio::awaitable<bool> saveThenTrue(Quorvex* engine, QuorvexSession saved) {
    co_await engine->saveResult(saved);
    co_return true;
  }

  std::vector<std::string> debugLines() const { return linesOf(output.text()); }

  StringOutput output;
  ScopedServices scoped{Services{&output, nullptr, nullptr}};
  Quorvex engine;
  QuorvexSession record;
};

TEST_F(SaveResultTest, PublishesSavingThenDoneWithTheStoredResult) {
  const auto seen = saveWatched();

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].stage, STAGE_SAVING);
  EXPECT_EQ(seen[2].stage, STAGE_DONE);
  ASSERT_TRUE(seen[2].result.has_value());
  EXPECT_EQ(seen[2].result->TestID, "local-test-1");
  EXPECT_EQ(seen[2].result->ClientIP, "127.0.0.1");
  EXPECT_FALSE(seen[2].error.has_value());
}

TEST_F(SaveResultTest, PostsTheRecordAsPrettyJsonWithTheRealKey) {
  save();

  const auto requests = service.requestsTo("/v1/result");
  // Exactly one POST arrives, so the save is not repeated.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/result");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("X-Api-Key"), API_KEY);
  // The request carries the pretty-printed encoding with four-space indents and the unmasked key,
  // unlike the debug lines.
  EXPECT_EQ(requests[0].body, encodeJson(record, httpJson));
  EXPECT_NE(requests[0].body.find("    \"apiKey\": \"abcdefghijklmnop\""), std::string::npos)
      << requests[0].body;
}

TEST_F(SaveResultTest, DebugLinesShowTheRecordMaskedTheAnswerAndTheResult) {
  engine.debug = true;
  const std::string answer =
      R"({"success":"true","data":{"session":{"TestID":"t-9","DownloadDetails":[],"UploadDetails":[]}}})";
  service.answerResult(jsonAnswer(answer));

  save();

  const auto lines = debugLines();
  // In order: the record's text form, its compact JSON, the raw answer body and the decoded
  // result.
  ASSERT_EQ(lines.size(), 4u) << output.text();
  EXPECT_EQ(lines[0], "-- saveResult, session: " + toText(record));
  // Only the key's last four characters are printed, behind four stars.
  EXPECT_NE(lines[0].find("apiKey=****mnop,"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1],
            "-- saveResult, json: "
            R"({"startTime":"2026-12-14T06:49:18Z","serverID":"7","apiKey":"****mnop",)"
            R"("jitter":1.5,"ping":19,"pingDetails":"[19, 20]"})");
  EXPECT_EQ(lines[2], "-- saveResult, bodyAsText: " + answer);
  const auto stored = engine.state->value().result;
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(lines[3], "-- saveResult, session: " + toText(*stored));
  EXPECT_NE(lines[3].find("TestID=t-9"), std::string::npos);
  // The full key appears nowhere in the captured output.
  EXPECT_EQ(output.text().find(API_KEY), std::string::npos);
}

TEST_F(SaveResultTest, TheAnswerDecidesTheOutcome) {
  struct Case {
    const char* why;
    std::string body;
    int status;
    int32_t stage;
    // Empty means no error at all, which differs from an error whose details are empty or absent.
    std::optional<QuorvexError> error;
    std::optional<std::string> testId;  // of the published result
    std::optional<std::string> lastLine;
  } cases[] = {
      {"stored",
       R"({"success":"true","data":{"session":{"TestID":"a","DownloadDetails":[],"UploadDetails":[]}}})",
       200,
       STAGE_DONE,
       {},
       "a",
       {}},
      {"no stored result",
       R"({"success":"true","data":{}})",
       200,
       STAGE_DONE,
       {},
       {},
       "-- saveResult, session: null"},
      {"unquoted true",
       R"({success:true,data:{session:{TestID:b,DownloadDetails:[],UploadDetails:[]}}})",
       201,
       STAGE_DONE,
       {},
       "b",
       {}},
      {"error status with a good body",
       R"({"success":"true","data":{"session":{"TestID":"c","DownloadDetails":[],"UploadDetails":[]}}})",
       500,
       STAGE_DONE,
       {},
       "c",
       {}},
      {"refused with a reason",
       R"({"success":"false","data":{"name":"quota"}})",
       200,
       STAGE_ERROR,
       errorOf(ERROR_SAVE_RESULT, "quota"),
       {},
       {}},
      {"refused without a name",
       R"({"success":"false","data":{}})",
       200,
       STAGE_ERROR,
       errorOf(ERROR_SAVE_RESULT, ""),
       {},
       {}},
      {"refused with a null name",
       R"({"success":"false","data":{"name":null}})",
       200,
       STAGE_ERROR,
       errorOf(ERROR_SAVE_RESULT),
       {},
       {}},
      {"true in capitals",
       R"({"success":"TRUE","data":{"session":{"TestID":"d","DownloadDetails":[],"UploadDetails":[]}}})",
       200,
       STAGE_ERROR,
       errorOf(ERROR_SAVE_RESULT, ""),
       {},
       {}},
      {"a stored result without its lists",
       R"({"success":"true","data":{"session":{"TestID":"e"}}})",
       200,
       STAGE_ERROR,
       errorOf(ERROR_NETWORK,
               "Illegal input: Fields [DownloadDetails, UploadDetails] are required for type "
               "with serial name 'com.quorvex.qvxsdk.QuorvexResultSession', but they were "
               "missing at path: $.data.session"),
       {},
       {}},
      {"no data",
       R"({"success":"true"})",
       200,
       STAGE_ERROR,
       errorOf(ERROR_NETWORK,
               "Illegal input: Field 'data' is required for type with serial name "
               "'com.quorvex.qvxsdk.ResultResult', but it was missing at path: $"),
       {},
       {}},
  };
  engine.debug = true;
  // Only a success string of exactly true stores; the status is ignored, so a 500 with a good body
  // still ends done. A refusal takes its details from data.name: a missing name gives empty
  // details, and a null name gives none. TRUE in capitals counts as a refusal, while lenient
  // parsing accepts unquoted text. A missing data field or result list is a decoding failure,
  // reported as ERROR_NETWORK with the decoder's message.
  for (const auto& c : cases) {
    // The state is reset for each case, so an error left by one case cannot leak into the next.
    engine.state->set(initialState());
    service.answerResult(jsonAnswer(c.body, c.status));
    // Lines printed before the save are counted, so the check below sees only this case's output.
    const size_t before = debugLines().size();

    save();

    const SpeedtestState state = engine.state->value();
    EXPECT_EQ(state.stage, c.stage) << c.why;
    EXPECT_EQ(state.error, c.error) << c.why;
    EXPECT_EQ(state.result.has_value(), c.testId.has_value()) << c.why;
    if (state.result && c.testId) {
      EXPECT_EQ(state.result->TestID, c.testId) << c.why;
    }
    const auto lines = debugLines();
    ASSERT_GT(lines.size(), before) << c.why;
    // Only the no-result case sets lastLine: a success without data.session prints null for the
    // result.
    if (c.lastLine) {
      EXPECT_EQ(lines.back(), *c.lastLine) << c.why;
    }
  }
}

TEST_F(SaveResultTest, AnHtmlErrorPageIsANetworkErrorWithTheReadersMessage) {
  // The HTML body cannot be decoded as a result answer, so the error comes from decoding, which
  // the Illegal input prefix shows.
  Answer page = jsonAnswer("<html><body>500 Internal Server Error</body></html>", 500);
  page.contentType = "text/html";
  service.answerResult(page);

  save();

  const SpeedtestState state = engine.state->value();
  EXPECT_EQ(state.stage, STAGE_ERROR);
  ASSERT_TRUE(state.error.has_value());
  EXPECT_EQ(state.error->code, ERROR_NETWORK);
  EXPECT_EQ(state.error->details.value_or("").rfind("Illegal input: ", 0), 0u)
      << state.error->details.value_or("null");
}

TEST_F(SaveResultTest, ARedirectOfThePostIsNotFollowed) {
  Answer moved = jsonAnswer("", 307);
  moved.headers = {{"Location", service.baseUrl(true) + "/v1/elsewhere"}};
  // The redirect has an empty body; the client does not follow it, so saveResult decodes that
  // empty body and fails with a decoding error.
  service.answerResult(moved);
  service.setAnswer(
      "POST", "/v1/elsewhere",
      jsonAnswer(
          R"({"success":"true","data":{"session":{"TestID":"x","DownloadDetails":[],"UploadDetails":[]}}})"));

  save();

  EXPECT_TRUE(service.requestsTo("/v1/elsewhere").empty());
  const SpeedtestState state = engine.state->value();
  EXPECT_EQ(state.stage, STAGE_ERROR);
  ASSERT_TRUE(state.error.has_value());
  EXPECT_EQ(state.error->code, ERROR_NETWORK);
  EXPECT_EQ(state.error->details.value_or("").rfind("Illegal input: ", 0), 0u);
}

TEST_F(SaveResultTest, NoNetworkPrintsTheFailureBeforePublishingIt) {
  engine.debug = true;
  // Connecting to this host fails, so no answer is ever read or decoded.
  engine.hostName = "127.0.0.1:1";

  save();

  const SpeedtestState state = engine.state->value();
  ASSERT_TRUE(state.error.has_value());
  EXPECT_EQ(state.stage, STAGE_ERROR);
  EXPECT_EQ(state.error->code, ERROR_NETWORK);
  const std::string details = state.error->details.value_or("");
  EXPECT_NE(details.find("127.0.0.1:1"), std::string::npos) << details;
  const auto lines = debugLines();
  // Record and JSON come first, then the exception line; there is no answer line because nothing
  // came back.
  ASSERT_EQ(lines.size(), 3u) << output.text();
  EXPECT_EQ(lines[2], "ConnectException: " + details);
}

TEST_F(SaveResultTest, KeepsAnEarlierErrorUntilTheOutcomeReplacesIt) {
  SpeedtestState failed = initialState();
  failed.stage = STAGE_ERROR;
  failed.error = errorOf(ERROR_HTTP_STATUS, "404 Not Found");
  failed.download = 93.5;
  // An earlier error and download value are set so the test can show that the save changes the
  // stage and result and leaves these in place.
  engine.state->set(failed);

  const auto seen = saveWatched();

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].stage, STAGE_SAVING);
  EXPECT_EQ(seen[1].error, failed.error);
  EXPECT_EQ(seen[2].stage, STAGE_DONE);
  EXPECT_EQ(seen[2].error, failed.error);
  EXPECT_EQ(seen[2].download, 93.5);
  EXPECT_TRUE(seen[2].result.has_value());
}

TEST_F(SaveResultTest, ACancelledSaveIsANetworkError) {
  engine.debug = true;
  Answer slow = jsonAnswer(test::TestService::defaultResultBody());
  // The ten-second delay keeps the answer from arriving before the cancel.
  slow.delayMs = 10'000;
  service.answerResult(slow);

  runEventLoop([&]() -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    Job saving = launch(executor, engine.saveResult(record));
    co_await yieldNow();
    // The request is on its way (the client's own threads carry it meanwhile).
    EXPECT_TRUE(service.waitForRequests(1, std::chrono::seconds(10)));
    saving.cancel();
    co_await saving.join();
  });

  // A cancelled save still publishes a network error, with the cancellation message as its
  // details.
  EXPECT_EQ(engine.state->value().error, errorOf(ERROR_NETWORK, "Job was cancelled"));
  // The last debug line names the cancellation as its exception type.
  EXPECT_EQ(debugLines().back(), "CancellationException: Job was cancelled");
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
