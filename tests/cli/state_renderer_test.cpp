// The renderer is fed lists of states through the engine's state holder, one at a time,
// and its output is compared byte for byte.
#include "cli/state_renderer.h"

#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <memory>
#include <string>
#include <vector>

#include "sdk/platform/runtime.h"
#include "sdk/records/json.h"
#include "sdk/records/speedtest_state.h"
#include "tests/support/captured_output.h"
#include "tests/support/hostile_texts.h"

namespace {

namespace qvx = com::quorvex::qvxsdk;
using qvx::SpeedtestState;

// The check mark in green, wrapped like every coloured text in these expectations: the colour, the
// text, the colour again, then a reset.
const std::string CHECK_MARK = "\x1b[32m\u2713\x1b[32m\x1b[0m";

// debug reaches the renderer through its config and jsonOnly as an argument, while noDownload and
// noUpload are set on the engine, from which the renderer learns which phases are excluded.
struct Mode {
  bool debug = false;
  bool jsonOnly = false;
  bool noDownload = false;
  bool noUpload = false;
};

// Both flags are read after the last state was fed but before stopRun ends the tasks, so they
// record only what the renderer did on its own.
struct Outcome {
  std::string output;
  bool rendererEnded = false;  // it stopped itself
  bool testJobEnded = false;   // it cancelled the test task
};

// Every field not given keeps its default, so the error and the result stay empty.
SpeedtestState at(int32_t stage, int32_t ping = 0, double jitter = 0.0, double download = 0.0,
                  double upload = 0.0) {
  SpeedtestState state;
  state.stage = stage;
  state.ping = ping;
  state.jitter = jitter;
  state.download = download;
  state.upload = upload;
  return state;
}

// Losses of 0.5 becomes "0.5%" in the packet loss line, and TestID ends the result link.
qvx::QuorvexResultSession storedResult() {
  qvx::QuorvexResultSession result;
  result.TestID = "abc123";
  result.ClientIP = "203.0.113.7";
  result.Losses = 0.5;
  return result;
}

// Carries the measurements of FULL_RUN's last steps; `stage` can be raised above STAGE_DONE to
// test later stages.
SpeedtestState done(int32_t stage = qvx::STAGE_DONE) {
  SpeedtestState state = at(stage, 10, 1.25, 93.45, 12.5);
  state.result = storedResult();
  return state;
}

// Ping, jitter and a download of 40 are already measured; a null error prints as "null (null)".
SpeedtestState failed(std::optional<qvx::QuorvexError> error) {
  SpeedtestState state = at(qvx::STAGE_ERROR, 10, 1.25, 40.0);
  state.error = std::move(error);
  return state;
}

/// Stands in for the test task: waits until it is cancelled.
asio::awaitable<void> idleTestTask() {
  // A minute is far longer than any test, so testJobEnded is only true when something cancelled
  // this task.
  co_await qvx::sleepMs(60'000);
}

/// Lets the renderer take its turn (a published change wakes it before these yields end).
asio::awaitable<void> letRendererRun() {
  for (int i = 0; i < 3; ++i) co_await qvx::yieldNow();
}

asio::awaitable<void> feedStates(qvx::Quorvex* engine, std::vector<SpeedtestState> states,
                                 Mode mode, Outcome* outcome) {
  // Both tasks run on this coroutine's executor and share `cells` with the renderer, which cancels
  // the test job through them when the run ends.
  const qvx::Executor executor = co_await asio::this_coro::executor;
  RunCells cells;
  *cells.testJob = qvx::launch(executor, idleTestTask());
  QuorvexConsole::Config config;
  config.debug = mode.debug;
  *cells.renderer =
      qvx::launch(executor, stateRenderer(*engine, QuorvexConsole(), cells, config, mode.jsonOnly));
  // The renderer gets one turn before any state is set and one after each set, so it sees every
  // fed state on its own rather than only the last.
  co_await letRendererRun();
  for (const auto& state : states) {
    engine->state->set(state);
    co_await letRendererRun();
  }
  outcome->rendererEnded = !(*cells.renderer)->isActive();
  outcome->testJobEnded = !(*cells.testJob)->isActive();
  stopRun(cells);  // ends a renderer that is still waiting
}

// Each call uses a fresh engine and event loop, and the captured text is read once the loop has
// returned.
Outcome render(const std::vector<SpeedtestState>& states, Mode mode = {}) {
  CapturedOutput output;
  qvx::Quorvex engine;
  engine.noDownload = mode.noDownload;
  engine.noUpload = mode.noUpload;
  Outcome outcome;
  qvx::runEventLoop([&] { return feedStates(&engine, states, mode, &outcome); });
  outcome.output = output.text();
  return outcome;
}

/// A progress text redrawn in place.
std::string redraw(const std::string& text) {
  // Carriage return and erase line: each progress text overwrites the previous one on the same
  // terminal line, which is why the expectations join texts with no newline between them.
  return "\r\x1b[2K" + text;
}

std::string pingLine(const std::string& ping, const std::string& jitter) {
  return "\x1b[35mPing...\x1b[35m\x1b[0m Ping: " + ping + " ms, Jitter: " + jitter + " ms";
}
std::string downloadingLine(const std::string& speed) {
  return "\x1b[35mDownloading...\x1b[35m\x1b[0m\t" + speed + " mbps";
}
std::string uploadingLine(const std::string& speed) {
  return "\x1b[35mUploading...\x1b[35m\x1b[0m\t" + speed + " mbps";
}
const std::string SAVING_LINE = "\x1b[35mSaving...\x1b[35m\x1b[0m";
std::string pingCheck(const std::string& ping, const std::string& jitter) {
  // Ping and jitter take two lines, each with its own check mark.
  return CHECK_MARK + " Ping:\t\t" + ping + " ms\n" + CHECK_MARK + " Jitter:\t" + jitter + " ms";
}
std::string downloadCheck(const std::string& speed) {
  return CHECK_MARK + " Download:\t" + speed + " mbps";
}
std::string uploadCheck(const std::string& speed) {
  return CHECK_MARK + " Upload:\t" + speed + " mbps";
}
std::string lossCheck(const std::string& losses) {
  return CHECK_MARK + " Packet Loss:\t" + losses + "%";
}
std::string summaryTail(const std::string& clientIp, const std::string& testId) {
  // The link is the fixed result address followed by the TestID, so "abc123" makes the link end in
  // "/result/abc123".
  return "\n\nClient IP: " + clientIp + "\nResult URL: https://www.quorvex.net/result/" + testId +
         "\n";
}
std::string red(const std::string& text) {
  return "\x1b[31m" + text + "\x1b[0m\x1b[0m\n";
}

// A whole run as the engine publishes it.
const std::vector<SpeedtestState> FULL_RUN = {
    at(0),
    at(1, 12, 0.5),
    at(1, 10, 1.25),
    at(2, 10, 1.25, 0.0),
    at(2, 10, 1.25, 93.45),
    at(3, 10, 1.25, 93.45, 0.0),
    at(3, 10, 1.25, 93.45, 12.5),
    at(4, 10, 1.25, 93.45, 12.5),
    done(),
};

// A newline opens the first phase, progress texts of a stage redraw one line, and the next stage
// replaces that line with the check line and a newline; saving gives way to packet loss and the
// summary. After done the renderer has stopped itself and cancelled the test task.
TEST(RendererTest, ConsoleRunRedrawsOneLinePerStageAndLeavesCheckLines) {
  const Outcome outcome = render(FULL_RUN);
  EXPECT_EQ(outcome.output, "\n" + redraw(pingLine("12", "0.5")) + redraw(pingLine("10", "1.25")) +
                                redraw(pingCheck("10", "1.25")) + "\n" +
                                redraw(downloadingLine("0.0")) + redraw(downloadingLine("93.45")) +
                                redraw(downloadCheck("93.45")) + "\n" +
                                redraw(uploadingLine("0.0")) + redraw(uploadingLine("12.5")) +
                                redraw(uploadCheck("12.5")) + "\n" + redraw(SAVING_LINE) +
                                redraw(lossCheck("0.5")) + summaryTail("203.0.113.7", "abc123"));
  EXPECT_TRUE(outcome.rendererEnded);
  EXPECT_TRUE(outcome.testJobEnded);
}

// The same texts as the console run, without the redraw codes; each ends with its own newline, so
// the blank lines between phases show as "\n\n".
TEST(RendererTest, DebugModePrintsEveryTextAsALineOfItsOwn) {
  Mode mode;
  mode.debug = true;
  const Outcome outcome = render(FULL_RUN, mode);
  EXPECT_EQ(outcome.output, "\n" + pingLine("12", "0.5") + "\n" + pingLine("10", "1.25") + "\n" +
                                pingCheck("10", "1.25") + "\n\n" + downloadingLine("0.0") + "\n" +
                                downloadingLine("93.45") + "\n" + downloadCheck("93.45") + "\n\n" +
                                uploadingLine("0.0") + "\n" + uploadingLine("12.5") + "\n" +
                                uploadCheck("12.5") + "\n\n" + SAVING_LINE + "\n" +
                                lossCheck("0.5") + "\n" + summaryTail("203.0.113.7", "abc123"));
  EXPECT_TRUE(outcome.rendererEnded);
}

// Nothing is printed until the run ends: a finished run prints only its stored result, stage 5
// without a result prints null, and an error prints the whole state with stage -1.
TEST(RendererTest, JsonModePrintsOnlyTheFinalDocument) {
  Mode mode;
  mode.jsonOnly = true;
  struct Case {
    const char* what;
    std::vector<SpeedtestState> states;
    std::string output;
  } cases[] = {
      {"the stored result", FULL_RUN,
       R"({"TestID":"abc123","ClientIP":"203.0.113.7","Losses":0.5,)"
       R"("DownloadDetails":[],"UploadDetails":[]})"},
      {"no stored result", {at(1), at(5)}, "null"},
      {"the whole state after an error",
       {at(1), at(2), failed(qvx::QuorvexError{2200, "Http status code incorrect", "500"})},
       R"({"stage":-1,"error":{"code":2200,"message":"Http status code incorrect",)"
       R"("details":"500"},"serverSelection":0,"ping":10,"jitter":1.25,"losses":0.0,)"
       R"("download":40.0,"downloadDetails":[],"upload":0.0,"uploadDetails":[],"result":null})"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = render(c.states, mode);
    EXPECT_EQ(outcome.output, c.output) << c.what;
    EXPECT_TRUE(outcome.rendererEnded) << c.what;
    EXPECT_TRUE(outcome.testJobEnded) << c.what;
  }
}

// An error prints its message and code in red after a newline and ends both tasks; the failed
// phase's progress line stays as it was, with no check line.
TEST(RendererTest, ErrorStageEndsTheRunWithARedLine) {
  struct Case {
    const char* what;
    std::vector<SpeedtestState> states;
    std::string output;
  } cases[] = {
      {"during download",
       {at(1, 10, 1.25), at(2, 10, 1.25, 40.0),
        failed(qvx::QuorvexError{2100, "Network request error", "timeout"})},
       "\n" + redraw(pingLine("10", "1.25")) + redraw(pingCheck("10", "1.25")) + "\n" +
           redraw(downloadingLine("40.0")) + red("\nNetwork request error (2100)")},
      {"during the selection",
       {failed(qvx::QuorvexError{3100, "Get servers failed", {}})},
       red("\nGet servers failed (3100)")},
      {"without an error record", {failed(std::nullopt)}, red("\nnull (null)")},
  };
  for (const auto& c : cases) {
    const Outcome outcome = render(c.states);
    EXPECT_EQ(outcome.output, c.output) << c.what;
    EXPECT_TRUE(outcome.rendererEnded) << c.what;
    EXPECT_TRUE(outcome.testJobEnded) << c.what;
  }
}

// The error stage stopped the renderer, so the ping and done states fed after it leave no output.
TEST(RendererTest, NothingIsRenderedAfterTheStop) {
  const Outcome outcome =
      render({failed(qvx::QuorvexError{3200, "Ping failed", {}}), at(1, 5), done()});
  EXPECT_EQ(outcome.output, red("\nPing failed (3200)"));
}

// Stage 0, even with a server selection under way, prints nothing and leaves both tasks running in
// console and JSON modes; JSON mode also stays silent through stages 1 to 4.
TEST(RendererTest, IdleStatesPrintNothingAndKeepTheRendererWaiting) {
  SpeedtestState selecting = at(0);
  selecting.serverSelection = 1;
  for (const Mode mode : {Mode{}, Mode{.jsonOnly = true}}) {
    const Outcome outcome = render({selecting, at(0)}, mode);
    EXPECT_EQ(outcome.output, "");
    EXPECT_FALSE(outcome.rendererEnded);
    EXPECT_FALSE(outcome.testJobEnded);
  }
  Mode json;
  json.jsonOnly = true;
  EXPECT_EQ(render({at(1), at(2), at(3), at(4)}, json).output, "");
}

// Stage 5 without a result and stages 6 and 7 all print the summary, with "null" for absent
// fields; a done stage seen first prints only the loss check and the summary.
TEST(RendererTest, SummaryShowsNullForAnAbsentResultAndTreatsLaterStagesAsDone) {
  SpeedtestState absent = at(5);
  SpeedtestState partial = done(7);
  partial.result->ClientIP = std::nullopt;
  partial.result->Losses = std::nullopt;
  struct Case {
    const char* what;
    std::vector<SpeedtestState> states;
    std::string output;
  } cases[] = {
      {"absent result",
       {at(4), absent},
       redraw(uploadCheck("0.0")) + "\n" + redraw(SAVING_LINE) + redraw(lossCheck("null")) +
           summaryTail("null", "null")},
      {"stage above done, fields absent",
       {at(4), partial},
       redraw(uploadCheck("0.0")) + "\n" + redraw(SAVING_LINE) + redraw(lossCheck("null")) +
           summaryTail("null", "abc123")},
      {"done first seen without earlier stages",
       {done(6)},
       redraw(lossCheck("0.5")) + summaryTail("203.0.113.7", "abc123")},
  };
  for (const auto& c : cases) {
    const Outcome outcome = render(c.states);
    EXPECT_EQ(outcome.output, c.output) << c.what;
    EXPECT_TRUE(outcome.rendererEnded) << c.what;
  }
}

// With a phase excluded, an earlier phase's check line is printed when the next present stage
// begins, and a download stage that was never seen still leaves its check line when stage 4
// arrives; the excluded phase gets no line.
TEST(RendererTest, ExcludedPhasesLeaveNoLineAndHideNoMeasuredValue) {
  struct Case {
    const char* what;
    Mode mode;
    std::vector<SpeedtestState> states;
    std::string output;
  } cases[] = {
      {"without download the ping and jitter still show when upload starts",
       {.noDownload = true},
       {at(1, 10, 1.25), at(3, 10, 1.25, 0.0, 0.0), at(3, 10, 1.25, 0.0, 12.5),
        at(4, 10, 1.25, 0.0, 12.5), done()},
       "\n" + redraw(pingLine("10", "1.25")) + redraw(pingCheck("10", "1.25")) + "\n" +
           redraw(uploadingLine("0.0")) + redraw(uploadingLine("12.5")) +
           redraw(uploadCheck("12.5")) + "\n" + redraw(SAVING_LINE) + redraw(lossCheck("0.5")) +
           summaryTail("203.0.113.7", "abc123")},
      {"without upload the download shows when saving starts",
       {.noUpload = true},
       {at(1, 10, 1.25), at(2, 10, 1.25, 93.45), at(4, 10, 1.25, 93.45), done()},
       "\n" + redraw(pingLine("10", "1.25")) + redraw(pingCheck("10", "1.25")) + "\n" +
           redraw(downloadingLine("93.45")) + redraw(downloadCheck("93.45")) + "\n" +
           redraw(SAVING_LINE) + redraw(lossCheck("0.5")) + summaryTail("203.0.113.7", "abc123")},
      {"without upload, a missed download stage still shows both earlier phases",
       {.noUpload = true},
       {at(1, 10, 1.25), at(4, 10, 1.25, 93.45)},
       "\n" + redraw(pingLine("10", "1.25")) + redraw(pingCheck("10", "1.25")) + "\n" +
           redraw(downloadCheck("93.45")) + "\n" + redraw(SAVING_LINE)},
      {"debug mode keeps the exact lines",
       {.debug = true, .noDownload = true},
       {at(1, 10, 1.25), at(3, 10, 1.25, 0.0, 2.0)},
       "\n" + pingLine("10", "1.25") + "\n" + pingCheck("10", "1.25") + "\n\n" +
           uploadingLine("2.0") + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.states, c.mode).output, c.output) << c.what;
}

TEST(RendererTest, FirstTimeTextsFollowTheLastRenderedStage) {
  // Several values of one stage print its first-time text once; an idle value between
  // them changes nothing; a stage left and entered again prints it again.
  const Outcome outcome = render({at(1, 3), at(1, 4), at(0), at(1, 5), at(2, 5), at(1, 6)});
  // Traced: 3 and 4 redraw after one leading newline, stage 0 adds nothing, 5 redraws again; stage
  // 2 closes ping with its check and a newline; going back to 1 prints only the ping text, with no
  // check for the download it left.
  EXPECT_EQ(outcome.output, "\n" + redraw(pingLine("3", "0.0")) + redraw(pingLine("4", "0.0")) +
                                redraw(pingLine("5", "0.0")) + redraw(pingCheck("5", "0.0")) +
                                "\n" + redraw(downloadingLine("0.0")) + "\n" +
                                redraw(pingLine("6", "0.0")));
  // No done or error stage arrived, so the renderer is still waiting.
  EXPECT_FALSE(outcome.rendererEnded);
}

// Each hostile text fills the ID, IP and error fields; console and debug output must show its
// `shown` form, the link its `link` form, and JSON must equal the encoder's output with no raw
// controls.
TEST(RendererTest, TextsFromOutsideCannotActOnTheTerminalOrMoveTheLink) {
  for (const auto& hostile : hostileTexts()) {
    SCOPED_TRACE(hostile.what);
    SpeedtestState state = done();
    state.result->ClientIP = hostile.text;
    state.result->TestID = hostile.text;
    EXPECT_EQ(render({state}).output,
              redraw(lossCheck("0.5")) + summaryTail(hostile.shown, hostile.link));
    EXPECT_EQ(render({state}, Mode{.debug = true}).output,
              lossCheck("0.5") + "\n" + summaryTail(hostile.shown, hostile.link));
    // JSON escapes controls itself and stays exactly the stored result.
    const std::string json = render({state}, Mode{.jsonOnly = true}).output;
    EXPECT_EQ(json, qvx::encodeJson(state.result, qvx::consoleJson));
    const std::string quoted = "\"" + hostile.json + "\"";
    EXPECT_NE(json.find("{\"TestID\":" + quoted + ",\"ClientIP\":" + quoted), std::string::npos)
        << json;
    EXPECT_EQ(jsonControls(json), "") << json;

    // Message and details both hold the text; the console line shows only the message, while JSON
    // carries both.
    const SpeedtestState error = failed(qvx::QuorvexError{2100, hostile.text, hostile.text});
    EXPECT_EQ(render({error}).output, red("\n" + hostile.shown + " (2100)"));
    const std::string errorJson = render({error}, Mode{.jsonOnly = true}).output;
    // Only the opening of the document up to where the error object closes is compared; the rest
    // of the state is covered by the JSON mode test.
    EXPECT_EQ(
        errorJson.substr(0, errorJson.find("},")),
        R"({"stage":-1,"error":{"code":2100,"message":)" + quoted + R"(,"details":)" + quoted);
    EXPECT_EQ(jsonControls(errorJson), "") << errorJson;
  }
}

// A negative ping prints with its sign, and a jitter of zero keeps one decimal as "0.0".
TEST(RendererTest, NegativePingPrintsWithItsSign) {
  EXPECT_EQ(render({at(1, -1)}).output, "\n" + redraw(pingLine("-1", "0.0")));
}

}  // namespace
