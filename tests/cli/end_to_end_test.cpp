// The real quorvex-cli binary against the local test service: whole standard output,
// exit status and standard error of list runs, full tests and failing runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/records/json.h"
#include "sdk/records/result_result.h"
#include "sdk/records/servers_result.h"
#include "tests/cli/end_to_end_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/test_service.h"

namespace {

namespace qvx = com::quorvex::qvxsdk;
using qvx::test::Answer;
using qvx::test::GARBAGE_PATH;
using qvx::test::TestService;

// Upper bound on one child run; a run that hits it is reported through timedOut.
constexpr auto RUN_LIMIT = std::chrono::seconds(90);
const std::string ESC = "\x1b";
// The console redraws a line with a carriage return and the erase-line sequence, and progressKinds
// splits the output on this.
const std::string REDRAW = "\r" + ESC + "[2K";
// The green check mark as the console prints it, with the colour repeated before the reset.
const std::string CHECK_MARK = ESC + "[32m\u2713" + ESC + "[32m" + ESC + "[0m";
// The version line and the empty line after it, which open every non-JSON run.
const std::string VERSION_LINES = "quorvex-cli v1.9\n\n";
// The last two summary lines, as the service's stored result yields them.
const std::string SUMMARY_TAIL =
    "Client IP: 127.0.0.1\nResult URL: https://www.quorvex.net/result/local-test-1\n";

std::string red(const std::string& text) {
  return ESC + "[31m" + text + ESC + "[0m" + ESC + "[0m\n";
}

// The list line of the service's single server; host is the part in parentheses.
std::string serverLine(const std::string& host) {
  return "- " + ESC + "[32mLocal test server / Quorvex tests" + ESC + "[32m" + ESC + "[0m (" +
         host + ")\n";
}

/// One server that points at a port where nothing answers.
std::string unreachableServersBody(int port) {
  // Both garbage and url point at the closed port, so the program gets a server list whose server
  // never answers.
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  return R"({"success":"true","data":{"servers":[{"_id":"1","name":"Local test server",)"
         R"("provider":"Quorvex tests","host":"127.0.0.1:)" +
         std::to_string(port) + R"(","garbage":")" + base + GARBAGE_PATH + R"(","url":")" + base +
         qvx::test::PING_UPLOAD_PATH + R"("}]}})";
}

// Escapes regex metacharacters, so that literal console text, including the '[' of colour codes,
// can sit inside a pattern.
std::string escaped(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

/// The redrawn texts of a console run, each with the letter that names its kind.
struct SegmentKind {
  // The letter progressKinds writes for a segment that matches pattern in full.
  char letter;
  std::regex pattern;
};

// Upper-case letters are the live progress lines of ping, download, upload and saving, lower-case
// letters the finished check lines, and 'f' the packet-loss line with the summary; number matches
// decimals with an optional exponent, such as 12.5 or 1.0E-4.
const std::vector<SegmentKind>& segmentKinds() {
  const std::string number = R"(-?\d+\.\d+(E-?\d+)?)";
  const std::string progress = escaped(ESC + "[35m");
  const std::string done = escaped(ESC + "[35m" + ESC + "[0m");
  const std::string check = escaped(CHECK_MARK);
  // Built once, on the first call; after that the locals above serve nothing.
  static const std::vector<SegmentKind> kinds{
      {'P', std::regex(progress + R"(Ping\.\.\.)" + done + R"( Ping: -?\d+ ms, Jitter: )" + number +
                       " ms")},
      {'c',
       std::regex(check + R"( Ping:\t\t\d+ ms\n)" + check + R"( Jitter:\t)" + number + " ms\n")},
      {'D', std::regex(progress + R"(Downloading\.\.\.)" + done + R"(\t)" + number + " mbps")},
      {'d', std::regex(check + R"( Download:\t)" + number + " mbps\n")},
      {'U', std::regex(progress + R"(Uploading\.\.\.)" + done + R"(\t)" + number + " mbps")},
      {'u', std::regex(check + R"( Upload:\t)" + number + " mbps\n")},
      {'S', std::regex(progress + R"(Saving\.\.\.)" + done)},
      {'f', std::regex(check + R"( Packet Loss:\t0\.0%\n\n)" + escaped(SUMMARY_TAIL))},
  };
  return kinds;
}

/// Names the parts of a console run's progress output: "n" for the empty line that opens
/// the ping stage, then one letter per redrawn text ('?' for one of no known kind).
std::string progressKinds(const std::string& progress) {
  std::string rest = progress;
  std::string kinds;
  // A leading newline is recorded as 'n' and dropped before splitting.
  if (rest.rfind("\n", 0) == 0) {
    kinds += 'n';
    rest.erase(0, 1);
  }
  if (rest.empty()) return kinds;
  // Text that does not start with a redraw cannot be split, so it gets a single '?'.
  if (rest.rfind(REDRAW, 0) != 0) return kinds + "?";
  size_t start = REDRAW.size();
  // Each segment runs from after one redraw to the next one or to the end. Since the loop runs
  // while start is at most the size, a trailing redraw adds one empty segment, read as '?'. For
  // example, "\n" + REDRAW + ping text + REDRAW + check text gives "nPc".
  while (start <= rest.size()) {
    const size_t end = std::min(rest.find(REDRAW, start), rest.size());
    const std::string segment = rest.substr(start, end - start);
    char letter = '?';
    for (const auto& kind : segmentKinds()) {
      // If several kinds match, the last one wins; a segment matching none keeps '?'.
      if (std::regex_match(segment, kind.pattern)) letter = kind.letter;
    }
    kinds += letter;
    start = end + REDRAW.size();
  }
  return kinds;
}

class EndToEnd : public ::testing::Test {
 protected:
  /// Runs the program against the service; every run ends in time, with status 0 and
  /// nothing on standard error.
  std::string run(std::vector<std::string> arguments, const std::string& apiHost = "") {
    // The API host goes first, so the program talks to the service or, when a test passes one, to
    // apiHost (the closed port of ApiDown).
    arguments.insert(arguments.begin(),
                     {"--api-host", apiHost.empty() ? service.apiHost() : apiHost});
    // SSL_CERT_FILE lets the child's TLS verification use the service's CA file.
    const BoundedRun bounded =
        runBounded(QVX_CLI_BINARY, arguments, {"SSL_CERT_FILE=" + service.caFile()}, RUN_LIMIT);
    EXPECT_FALSE(bounded.timedOut) << bounded.result.out;
    EXPECT_EQ(bounded.result.exitStatus, 0);
    EXPECT_EQ(bounded.result.err, "");
    // The output is returned even after a failed expectation, so the caller's checks can show it.
    return bounded.result.out;
  }

  std::string ownServerLine() const { return serverLine(service.apiHost()); }

  /// The part of `out` after `head`, which it must begin with.
  static std::string after(const std::string& out, const std::string& head) {
    // A mismatch is reported, and an output shorter than head yields empty text, so no substring
    // runs past the end.
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    return out.size() >= head.size() ? out.substr(head.size()) : "";
  }

  // gtest builds a fresh fixture per test, so answers set in one test never reach another.
  TestService service;
};

TEST_F(EndToEnd, ListModePrintsEachServerLine) {
  EXPECT_EQ(run({"--list"}), VERSION_LINES + ownServerLine());
}

// The JSON list is the server array alone and compact, with the service's base URL in garbage and
// url.
TEST_F(EndToEnd, ListModeJsonIsTheCompactArrayAlone) {
  const std::string base = service.baseUrl(true);
  const std::string expected = R"([{"_id":"1","name":"Local test server",)"
                               R"("provider":"Quorvex tests","host":")" +
                               service.apiHost() + R"(","garbage":")" + base +
                               R"(/speedtest/garbage","url":")" + base + R"(/speedtest/empty"}])";
  EXPECT_EQ(run({"--list", "--json"}), expected);
}

// With an empty list the console prints the red line, while JSON mode prints null.
TEST_F(EndToEnd, ListModeWithoutServersPrintsRedLineOrNull) {
  service.answerServers(Answer().withBody(R"({"success":"false","data":{"servers":[]}})"));
  EXPECT_EQ(run({"--list"}), VERSION_LINES + red("Servers not found"));
  EXPECT_EQ(run({"--list", "--json"}), "null");
}

TEST_F(EndToEnd, StandardStreamsStartedClosedAreTakenByDevNull) {
  // Otherwise the program's first own descriptors (socket pairs) would take their numbers,
  // and the console text would go into them.
  struct Case {
    const char* why;
    std::vector<int> closed;
  } cases[] = {
      {"standard output closed", {1}},
      {"all three closed", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The server list answer is held back, which catches the program with its HTTP client
    // open, until the service stops (the program then ends without a list).
    TestService held;
    held.answerServers(Answer().withBody(held.defaultServersBody()).withDelay(60'000));
    const StartedProcess child =
        startProcess(QVX_CLI_BINARY, {"--api-host", held.apiHost(), "--list"},
                     {"SSL_CERT_FILE=" + held.caFile()}, c.closed);
    // Waiting for the first request means the child is running, with its descriptors in place,
    // before /proc is read.
    EXPECT_TRUE(held.waitForRequests(1, std::chrono::seconds(30)));
    for (const int fd : c.closed) {
      // /proc/<pid>/fd/<n> is a link to what the descriptor refers to, so each descriptor started
      // closed must read /dev/null.
      const std::string link = "/proc/" + std::to_string(child.pid) + "/fd/" + std::to_string(fd);
      std::error_code error;
      EXPECT_EQ(std::filesystem::read_symlink(link, error).string(), "/dev/null")
          << fd << " " << error;
    }
    // The child is finished only after the service stops, and it must still end in time with
    // status 0 and nothing on standard error.
    held.stop();
    const BoundedRun run = finishProcess(child, RUN_LIMIT);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.err, "");
  }
}

/// Full tests and their variants: progress redraws, check lines and the summary.
struct FullRun {
  const char* name;
  std::vector<std::string> arguments;
  const char* kinds;  // pattern of progressKinds()
};

void PrintTo(const FullRun& run, std::ostream* out) {
  *out << run.name;
}

class EndToEndFullRun : public EndToEnd, public ::testing::WithParamInterface<FullRun> {};

TEST_P(EndToEndFullRun, ShowsProgressCheckLinesAndSummary) {
  // After the version and server lines, the progress must match the variant's pattern, and exactly
  // one result must be posted.
  const std::string out = run(GetParam().arguments);
  const std::string progress = after(out, VERSION_LINES + ownServerLine());
  const std::string kinds = progressKinds(progress);
  EXPECT_TRUE(std::regex_match(kinds, std::regex(GetParam().kinds))) << kinds << "\n" << out;
  EXPECT_EQ(service.requestsTo("/v1/result").size(), 1U);
}

// 'nP+c' is the ping stage, 'D+d' and 'U+u' the download and upload stages (one or more redraws,
// then the check line), 'S*' optional saving redraws and 'f' the summary; each exclusion drops its
// own stage.
INSTANTIATE_TEST_SUITE_P(Variants, EndToEndFullRun,
                         ::testing::Values(FullRun{"AllPhases", {}, "nP+cD+dU+uS*f"},
                                           FullRun{"NoDownload", {"--no-download"}, "nP+cU+uS*f"},
                                           FullRun{"NoUpload", {"--no-upload"}, "nP+cD+dS*f"}),
                         [](const auto& run) { return std::string(run.param.name); });

TEST_F(EndToEnd, JsonModePrintsOnlyTheStoredResult) {
  // JSON mode prints only the session from the service's default result body, decoded and then
  // encoded in the console's JSON form.
  const auto stored =
      qvx::decodeJson<qvx::ResultResult>(TestService::defaultResultBody(), qvx::httpJson);
  EXPECT_EQ(run({"--json"}), qvx::encodeJson(stored.data.session, qvx::consoleJson));
}

TEST_F(EndToEnd, DebugModeShowsEveryLineKindAndMasksTheKey) {
  const std::string key = "qvx-live-key-0123456789-abcdefWXYZ";
  const std::string out = run({"--debug", "--api-key", key});
  // The full key must never appear, and debug output prints lines instead of redrawing them.
  EXPECT_EQ(out.find(key), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos) << "debug output has no redraws";
  // The output must begin with the config line, which shows only the key's last four characters.
  EXPECT_EQ(out.rfind("-- config || apiKey: ****WXYZ, hostName: " + service.apiHost() +
                          ", serversPath: v1/servers, resultPath: v1/result\n",
                      0),
            0U)
      << out;
  // Each debug line kind must start some line of the output.
  for (const char* kind :
       {"-- selectServer || servers: ", "-- sendPing || ", "-- reset",
        "-- runSpeedtest || server: ", "-- getDeviceInfo || session: ", "-- ping || server: ",
        "-- download || server: ", "-- downloadStream ",
        "-- losses || value: ", "-- upload || time: ", "-- uploadStream ",
        "-- saveResult, session: ", "-- saveResult, json: ", "-- saveResult, bodyAsText: "}) {
    EXPECT_NE(out.find("\n" + std::string(kind)), std::string::npos) << kind;
  }
  // Debug output has one more empty line before the client IP than the 'f' segment of a console
  // run.
  const std::string summary = CHECK_MARK + " Packet Loss:\t0.0%\n\n\n" + SUMMARY_TAIL;
  // The min keeps the substring valid when the output is shorter than the summary.
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), summary.size())), summary);
}

/// Every hostile text in one, and bytes that are not UTF-8 (a raw C1 CSI) in its place.
std::string allHostileTexts() {
  std::string all;
  for (const auto& hostile : hostileTexts()) all += hostile.text;
  // withRawBytes later swaps "RAW" for raw bytes in the finished JSON, so those bytes reach the
  // program as they are.
  return all + "RAW";
}

/// `json` with the marker "RAW" replaced by bytes that are not UTF-8.
std::string withRawBytes(std::string json) {
  // The search resumes at the replacement, which holds no "RAW", so each marker is replaced once.
  for (size_t at = json.find("RAW"); at != std::string::npos; at = json.find("RAW", at)) {
    json.replace(at, 3, "\x9b[2J");
  }
  return json;
}

TEST_F(EndToEnd, TextsFromOutsideNeverReachTheTerminalRaw) {
  qvx::QuorvexServer server = service.ownServer();
  // The name, provider and host fields all carry every hostile text plus the raw bytes.
  server.name = server.provider = server.host = allHostileTexts();
  const std::string servers = withRawBytes(TestService::serversBody({server}));
  service.answerServers(Answer().withBody(servers));
  qvx::QuorvexResultSession stored;
  stored.TestID = stored.ClientIP = allHostileTexts();
  const std::string result = withRawBytes(qvx::encodeJson(
      qvx::ResultResult{"true", qvx::ResultResultData{stored, ""}}, qvx::consoleJson));
  service.answerResult(Answer().withBody(result));

  const std::string list = run({"--list"});
  // foreignControls must find none of the injected controls in the list output.
  EXPECT_EQ(foreignControls(list), "") << list;
  // JSON output escapes the controls itself and stays exactly what was read.
  const auto read = qvx::decodeJson<qvx::ServersResult>(servers, qvx::httpJson);
  // The JSON list equals the servers as decoded from the same body and encoded again, so nothing
  // is dropped or changed.
  EXPECT_EQ(run({"--list", "--json"}), qvx::encodeJson(read.data.servers, qvx::consoleJson));

  const std::string out = run({"--debug", "--no-download"});
  EXPECT_EQ(foreignControls(out), "") << out;
  // The result URL percent-encodes the test ID, so its opening characters arrive as %1B%5B2J and
  // not as raw bytes.
  EXPECT_NE(out.find("\nResult URL: https://www.quorvex.net/result/%1B%5B2J"), std::string::npos)
      << out;
  // The URL ends with the raw bytes, read as U+FFFD (EF BF BD) and then percent-encoded.
  const std::string tail = "%40evil.example%EF%BF%BD%5B2J\n";
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), tail.size())), tail) << out;
}

/// The JSON form of allHostileTexts() as a quoted text: the raw bytes read as U+FFFD.
std::string allHostileJson() {
  std::string all = "\"";
  for (const auto& hostile : hostileTexts()) all += hostile.json;
  // In JSON the raw bytes read as U+FFFD, and the rest of the marker stays as text.
  return all + "\xEF\xBF\xBD[2J\"";
}

TEST_F(EndToEnd, JsonFormsEscapeEightBitControlsAndConsoleLinesShowHidingCharacters) {
  qvx::QuorvexServer server = service.ownServer();
  // Here _id also carries the texts, so the posted result's serverID does too.
  server._id = server.name = server.provider = server.host = allHostileTexts();
  service.answerServers(Answer().withBody(withRawBytes(TestService::serversBody({server}))));
  qvx::QuorvexResultSession stored;
  stored.TestID = stored.ClientIP = allHostileTexts();
  service.answerResult(Answer().withBody(withRawBytes(qvx::encodeJson(
      qvx::ResultResult{"true", qvx::ResultResultData{stored, ""}}, qvx::consoleJson))));
  const std::string json = allHostileJson();

  const std::string listJson = run({"--list", "--json"});
  // JSON output must hold no control that jsonControls reports, and it must start with the four
  // fields, each in its JSON form.
  EXPECT_EQ(jsonControls(listJson), "") << listJson;
  EXPECT_EQ(listJson.rfind(R"([{"_id":)" + json + R"(,"name":)" + json + R"(,"provider":)" + json +
                               R"(,"host":)" + json + ",",
                           0),
            0U)
      << listJson;

  const std::string result = run({"--json", "--no-download"});
  EXPECT_EQ(jsonControls(result), "") << result;
  EXPECT_EQ(result.rfind(R"({"TestID":)" + json + R"(,"ClientIP":)" + json + ",", 0), 0U) << result;
  // The posted record carries the chosen server's identifier in the same JSON form.
  const auto posted = service.requestsTo("/v1/result");
  ASSERT_EQ(posted.size(), 1U);
  EXPECT_EQ(jsonControls(posted[0].body), "") << posted[0].body;
  // The posted body is indented JSON, so the field is looked for with its newline and four spaces.
  EXPECT_NE(posted[0].body.find("\n    \"serverID\": " + json + ",\n"), std::string::npos)
      << posted[0].body;

  // What the console prints for each hostile text, per its shown form.
  std::string shown;
  for (const auto& hostile : hostileTexts()) shown += hostile.shown;
  shown += "\xEF\xBF\xBD[2J";  // the raw bytes, read as U+FFFD
  const std::string line =
      "- " + ESC + "[32m" + shown + " / " + shown + ESC + "[32m" + ESC + "[0m (" + shown + ")\n";
  const std::string list = run({"--list"});
  // The list output must be the version lines and this one line, exactly.
  EXPECT_EQ(list, VERSION_LINES + line);
  const std::string console = run({"--no-download"});
  EXPECT_EQ(foreignControls(console), "") << console;
  EXPECT_EQ(console.rfind(VERSION_LINES + line, 0), 0U) << console;
  // The client IP in the summary carries the same shown form.
  EXPECT_NE(console.find("\n\nClient IP: " + shown + "\nResult URL: "), std::string::npos)
      << console;
}

/// Runs that end with the renderer's red error line.
struct FailingRun {
  const char* name;
  std::function<void(TestService&, int closedPort)> script;
  std::vector<std::string> arguments;
  // The program is pointed at a closed port, so no API request is answered.
  bool apiDown;
  bool serverChosen;  // the chosen server's line is printed (else "Server not selected")
  const char* kinds;  // pattern of progressKinds() between the head and the red line
  const char* error;
};

void PrintTo(const FailingRun& run, std::ostream* out) {
  *out << run.name;
}

class EndToEndFailure : public EndToEnd, public ::testing::WithParamInterface<FailingRun> {};

TEST_P(EndToEndFailure, EndsWithTheRedErrorLine) {
  const FailingRun& param = GetParam();
  // A port nothing listens on; the script gets it, and the API host uses it when apiDown is set.
  const int closedPort = closedLoopbackPort();
  param.script(service, closedPort);
  const std::string closedHost = "127.0.0.1:" + std::to_string(closedPort);
  const std::string out = run(param.arguments, param.apiDown ? closedHost : "");

  // Without a chosen server, a red "Server not selected" line follows the version lines in place
  // of a server line.
  const std::string head = VERSION_LINES + (param.serverChosen ? "" : red("Server not selected"));
  std::string rest = after(out, head);
  if (param.serverChosen) {
    // The unreachable server of NoServerAnswers, or the service itself.
    const std::string own = ownServerLine();
    // The server line is either the service's own or, for NoServerAnswers, the closed-port server,
    // whichever the rest starts with.
    rest = after(rest, rest.rfind(own, 0) == 0 ? own : serverLine(closedHost));
  }
  // The error is a red line starting with a newline, and it must end the output.
  const std::string tail = red("\n" + std::string(param.error));
  ASSERT_GE(rest.size(), tail.size()) << out;
  EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << out;
  // Only the text between the head and the red line is classified.
  const std::string kinds = progressKinds(rest.substr(0, rest.size() - tail.size()));
  EXPECT_TRUE(std::regex_match(kinds, std::regex(param.kinds))) << kinds << "\n" << out;
}

void untouched(TestService&, int) {}

// ApiDown fails before any server, and ServersEmpty gets a list with no server. NoServerAnswers
// may show ping redraws before failing, while DownloadAnswers500 passes ping and fails in the
// download stage. The two result cases skip downloads and fail after saving: one is refused by the
// service, and one gets a cut-off body, reported as a network error.
INSTANTIATE_TEST_SUITE_P(
    Runs, EndToEndFailure,
    ::testing::Values(
        FailingRun{"ApiDown", untouched, {}, true, false, "", "Network request error (2100)"},
        FailingRun{"ServersEmpty",
                   [](TestService& service, int) {
                     service.answerServers(
                         Answer().withBody(R"({"success":"true","data":{"servers":[]}})"));
                   },
                   {},
                   false,
                   false,
                   "",
                   "Get servers failed (3100)"},
        FailingRun{"NoServerAnswers",
                   [](TestService& service, int port) {
                     service.answerServers(Answer().withBody(unreachableServersBody(port)));
                   },
                   {},
                   false,
                   true,
                   "(nP*)?",
                   "Ping failed (3200)"},
        FailingRun{"DownloadAnswers500",
                   [](TestService& service, int) {
                     service.setAnswer("GET", GARBAGE_PATH,
                                       Answer().withStatus(500).withBody("", "text/plain"));
                   },
                   {},
                   false,
                   true,
                   "nP+cD*",
                   "Http status code incorrect (2200)"},
        FailingRun{"ResultRefused",
                   [](TestService& service, int) {
                     service.answerResult(Answer().withBody(
                         R"({"success":"false","data":{"session":null,"name":"refused"}})"));
                   },
                   {"--no-download"},
                   false,
                   true,
                   "nP+cU+uS*",
                   "Save result failed (3300)"},
        FailingRun{"ResultAnswerBroken",
                   [](TestService& service, int) {
                     service.answerResult(Answer().withBody(R"({"success":"true","data":)"));
                   },
                   {"--no-download"},
                   false,
                   true,
                   "nP+cU+uS*",
                   "Network request error (2100)"}),
    [](const auto& run) { return std::string(run.param.name); });

}  // namespace
