// The main task run in-process through the console's main against the local test
// service: list mode, selections that fail, a test whose ping phase fails, and the run's
// end when a failure interrupts the selection.
#include "cli/main_task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/console_main.h"
#include "sdk/platform/output.h"
#include "sdk/platform/services.h"
#include "sdk/records/json.h"
#include "tests/support/captured_output.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_service.h"

namespace {

namespace qvx = com::quorvex::qvxsdk;
using qvx::test::Answer;
using qvx::test::NameValues;

const std::string VERSION_LINES = "quorvex-cli v1.9\n\n";

std::string red(const std::string& text) {
  return "\x1b[31m" + text + "\x1b[0m\x1b[0m\n";
}

std::string serversBody(const std::string& success, const std::string& servers) {
  return R"({"success":")" + success + R"(","data":{"servers":[)" + servers + "]}}";
}

const std::string TWO_SERVERS =
    R"({"_id":"7","name":"Berlin","provider":"Net AG","host":"b.example:8080",)"
    R"("garbage":"http://b.example/g","url":"http://b.example/u"},)"
    R"({"_id":"9","name":"Oslo","provider":"","host":"o.example",)"
    R"("garbage":"http://o.example/g","url":"http://o.example/u"})";

class MainTaskTest : public ::testing::Test {
 protected:
  /// Runs the program with the API host of the test service before `arguments`.
  std::string run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--api-host", service.apiHost()});
    CapturedOutput output;
    cli::main(arguments);
    return output.text();
  }

  void answerServers(const std::string& body) {
    Answer answer;
    answer.body = body;
    service.answerServers(answer);
  }

  NameValues serverListQuery() const {
    const auto requests = service.requestsTo("/v1/servers");
    return requests.empty() ? NameValues{} : requests.front().query;
  }

  qvx::test::TestService service;
  qvx::test::ScopedEnvironment trust{"SSL_CERT_FILE", service.caFile()};
};

TEST_F(MainTaskTest, ListModePrintsOneLinePerServerAfterTheVersion) {
  answerServers(serversBody("true", TWO_SERVERS));
  EXPECT_EQ(run({"--list"}), VERSION_LINES +
                                 "- \x1b[32mBerlin / Net AG\x1b[32m\x1b[0m (b.example:8080)\n" +
                                 "- \x1b[32mOslo / \x1b[32m\x1b[0m (o.example)\n");
}

TEST_F(MainTaskTest, ListModeWithJsonPrintsOnlyTheCompactArray) {
  answerServers(serversBody("true", TWO_SERVERS));
  EXPECT_EQ(run({"--list", "--json"}), "[" + TWO_SERVERS + "]");
}

TEST_F(MainTaskTest, ListModeAsksForAllNodesAndPassesNoServerOrHost) {
  answerServers(serversBody("true", TWO_SERVERS));
  run({"--list", "--server", "42", "--host", "h.example"});
  EXPECT_EQ(serverListQuery(), (NameValues{{"node-all", "1"}}));
}

TEST_F(MainTaskTest, ListModeWithoutServers) {
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"an empty list", serversBody("true", "")},
      {"no success", serversBody("false", TWO_SERVERS)},
      {"a broken answer", "{"},
  };
  for (const auto& c : cases) {
    answerServers(c.body);
    EXPECT_EQ(run({"--list"}), VERSION_LINES + red("Servers not found")) << c.what;
    EXPECT_EQ(run({"--list", "--json"}), "null") << c.what;
  }
}

TEST_F(MainTaskTest, FailedSelectionPrintsItsLineThenTheEngineError) {
  answerServers(serversBody("false", ""));
  EXPECT_EQ(run({}),
            VERSION_LINES + red("Server not selected") + red("\nGet servers failed (3100)"));
}

TEST_F(MainTaskTest, FailedSelectionWithJsonPrintsOnlyTheState) {
  answerServers(serversBody("false", ""));
  EXPECT_EQ(run({"--json"}),
            R"({"stage":-1,"error":{"code":3100,"message":"Get servers failed","details":null},)"
            R"("serverSelection":0,"ping":0,"jitter":0.0,"losses":0.0,"download":0.0,)"
            R"("downloadDetails":[],"upload":0.0,"uploadDetails":[],"result":null})");
}

TEST_F(MainTaskTest, SelectionPassesTheServerIdAndHost) {
  answerServers(serversBody("false", ""));
  run({"--server", "42"});
  EXPECT_EQ(serverListQuery(), (NameValues{{"node-id", "42"}}));
  service.clearRequests();
  run({"--host", "h.example", "--server", "1"});
  EXPECT_EQ(serverListQuery(), (NameValues{{"node-id", "1"}, {"node-host", "h.example"}}));
}

TEST_F(MainTaskTest, TestWhosePingsAllFailEndsWithTheRendererError) {
  // Every probe's connection is dropped: the selection falls back to the listed server
  // and the ping phase fails.
  Answer dropped;
  dropped.body = "x";
  dropped.dropAfterBytes = 0;
  service.setAnswer("GET", qvx::test::PING_UPLOAD_PATH, dropped);
  const std::string host = "127.0.0.1:" + std::to_string(service.httpsPort());
  EXPECT_EQ(run({}), VERSION_LINES +
                         "- \x1b[32mLocal test server / Quorvex tests\x1b[32m\x1b[0m (" + host +
                         ")\n" + "\n\r\x1b[2K\x1b[35mPing...\x1b[35m\x1b[0m Ping: 0 ms, " +
                         "Jitter: 0.0 ms" + red("\nPing failed (3200)"));
}

/// One server per hostile text, each field holding it; the probe address is `pingUrl`.
std::vector<qvx::QuorvexServer> hostileServers(const std::string& pingUrl) {
  std::vector<qvx::QuorvexServer> servers;
  for (const auto& hostile : hostileTexts()) {
    servers.push_back({hostile.text, hostile.text, hostile.text, hostile.text, pingUrl, pingUrl});
  }
  return servers;
}

TEST_F(MainTaskTest, ListModeShowsTextsFromOutsideVisiblyAndJsonExactly) {
  const auto servers = hostileServers("http://127.0.0.1:1/u");
  answerServers(qvx::test::TestService::serversBody(servers));

  std::string lines = VERSION_LINES;
  for (const auto& hostile : hostileTexts()) {
    lines += "- \x1b[32m" + hostile.shown + " / " + hostile.shown + "\x1b[32m\x1b[0m (" +
             hostile.shown + ")\n";
  }
  const std::string list = run({"--list"});
  EXPECT_EQ(list, lines);
  EXPECT_EQ(foreignControls(list), "") << list;
  const std::string json = run({"--list", "--json"});
  EXPECT_EQ(json, qvx::encodeJson(servers, qvx::consoleJson));
  EXPECT_EQ(jsonControls(json), "") << json;
  for (const auto& hostile : hostileTexts()) {
    const std::string quoted = "\"" + hostile.json + "\"";
    EXPECT_NE(json.find(R"({"_id":)" + quoted + R"(,"name":)" + quoted + R"(,"provider":)" +
                        quoted + R"(,"host":)" + quoted + ","),
              std::string::npos)
        << hostile.what;
  }
}

TEST_F(MainTaskTest, DebugLinesShowTextsFromOutsideVisibly) {
  // Every probe's connection is dropped, so the run ends soon after the selection, whose
  // debug lines name every server.
  Answer dropped;
  dropped.body = "x";
  dropped.dropAfterBytes = 0;
  service.setAnswer("GET", qvx::test::PING_UPLOAD_PATH, dropped);
  answerServers(qvx::test::TestService::serversBody(
      hostileServers(service.baseUrl(true) + qvx::test::PING_UPLOAD_PATH)));

  const std::string out = run({"--debug"});

  EXPECT_EQ(foreignControls(out), "") << out;
  for (const auto& hostile : hostileTexts()) {
    EXPECT_NE(out.find("-- sendPing || " + hostile.shown), std::string::npos) << hostile.what;
  }
  EXPECT_NE(out.find(red("\nPing failed (3200)")), std::string::npos) << out;
}

/// Fails the write of the chosen server's line (its green name), like a terminal that
/// went away, and passes everything else on.
class FailingServerLine final : public qvx::Output {
 public:
  explicit FailingServerLine(std::string message) : message_(std::move(message)) {}
  void write(std::string_view text) override {
    if (text.starts_with("- \x1b[32m")) throw std::runtime_error(message_);
    log.write(text);
  }
  WriteLog log;

 private:
  std::string message_;
};

TEST_F(MainTaskTest, AFailureDuringTheSelectionEndsTheRunAfterItsRedLine) {
  // The engine publishes no error here: without a stop the renderer would wait for ever.
  struct Case {
    std::string message;
    std::string line;
  } cases[] = {
      {"terminal gone", "terminal gone"},
      {"", "error"},
      // Raw bytes from outside: a C1 CSI that is not UTF-8, a title sequence.
      {"\x9b"
       "2J\x1b]0;t\x07",
       R"(\x9b2J\x1b]0;t\x07)"},
  };
  for (const auto& c : cases) {
    FailingServerLine output(c.message);
    qvx::ScopedServices scope(qvx::Services{.output = &output, .terminal = &output});
    cli::main({"--api-host", service.apiHost()});
    EXPECT_EQ(output.log.text(), VERSION_LINES + red(c.line));
  }
}

}  // namespace
