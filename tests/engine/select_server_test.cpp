/*
 * Exercises the engine's server selection end to end against a local HTTP service. The fixture
 * builds three servers whose ping URLs point at that service, and answerServers serves them inside
 * a success envelope. The ProbeClock is scripted with one series of readings per server, and those
 * readings are consumed in list order as each server is pinged. select runs selectServer to
 * completion. Tests then inspect the chosen server, the debug lines in the captured output, the
 * published state, the session record and the requests the service received.
 */
#include <gtest/gtest.h>

#include <asio/this_coro.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sdk/engine/quorvex.h"
#include "sdk/engine/quorvex_publish.h"
#include "sdk/platform/output.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"
#include "sdk/records/json.h"
#include "sdk/records/number_text.h"
#include "sdk/records/pings_result.h"
#include "sdk/records/text_form.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/scoped_time_limits.h"
#include "tests/support/http_test_fixture.h"

namespace com::quorvex::qvxsdk {
namespace {

using engine_test::FAILED_PROBE;
using engine_test::linesOf;
using engine_test::Probes;
using engine_test::recordStates;
using test::Answer;

class SelectServerTest : public test::HttpServiceTest {
 protected:
  // Each of "a", "b" and "c" gets the path /ping/<id> as its last field. Each path also gets a
  // default answer, so probes succeed unless a test replaces that answer or the server's URL.
  SelectServerTest() {
    engine_test::useTestService(engine, service);
    for (const char* id : {"a", "b", "c"}) {
      const std::string path = std::string("/ping/") + id;
      servers.push_back(QuorvexServer{id, std::string("Server ") + id, "P", "h", "g",
                                      service.baseUrl(true) + path});
      service.setAnswer("GET", path, Answer{});
    }
  }

  // The list is encoded into a body whose success field is "true". A test that wants the listing
  // refused passes its own Answer to service.answerServers instead.
  void answerServers(const std::vector<QuorvexServer>& listed) {
    std::string body = R"({"success":"true","data":{"servers":)";
    body += encodeJson(listed, consoleJson);
    body += "}}";
    Answer answer;
    answer.body = body;
    service.answerServers(answer);
  }

  // Every argument defaults to nullopt, so a bare select() sends no device, position or node. The
  // result is nullopt when the selection fails or is stopped.
  std::optional<QuorvexServer> select(std::optional<std::string> deviceId = std::nullopt,
                                      std::optional<GeoPosition> geo = std::nullopt,
                                      std::optional<std::string> nodeId = std::nullopt,
                                      std::optional<std::string> nodeHost = std::nullopt) {
    return test::runAwaitable(engine.selectServer(deviceId, geo, nodeId, nodeHost));
  }

  std::vector<std::string> lines() const { return linesOf(output.text()); }

  // Tests edit these entries, such as their URLs, before calling answerServers, so the served
  // listing carries the edited values.
  std::vector<QuorvexServer> servers;
  engine_test::ProbeClock clock;
  StringOutput output;
  // Members are built in declaration order, so clock and output exist before their addresses are
  // installed here. engine, declared last, is built while these services are in place and
  // destroyed before they are removed.
  ScopedServices scoped{Services{&output, &clock, nullptr}};
  Quorvex engine;
};

/// The debug lines of one server's series of answered probes.
std::vector<std::string> seriesLines(const QuorvexServer& server,
                                     const std::vector<int32_t>& samples, int32_t best) {
  // The count is fixed at 5, so these lines only match a series of five probes.
  std::vector<std::string> lines{"-- sendPing || " + server.name + ", count: 5"};
  for (const int32_t sample : samples)
    lines.push_back("-- sendPing || ping: " + std::to_string(sample));
  lines.push_back("-- sendPing || pings: " + listText(samples));
  // The selection's series are expected to print a jitter of 0.0 whatever the samples are.
  PingsResult result{best, samples, 0.0};
  lines.push_back("-- selectServer || serverPing: " + toText(result));
  return lines;
}

TEST_F(SelectServerTest, ChoosesTheLowestBestPingAndTheFirstListedOnATie) {
  engine.debug = true;
  answerServers(servers);
  // Best pings come out as 40, 25 and 25. Servers b and c tie, and b is expected because it is
  // listed first.
  const std::vector<std::vector<int32_t>> samples{
      {40, 50, 45, 41, 60}, {30, 25, 26, 27, 28}, {25, 31, 32, 33, 34}};
  // Readings are appended in server order, so each series feeds the server at the same index.
  for (const auto& series : samples) clock.scriptMore(Probes(series.begin(), series.end()));

  const auto chosen = select();

  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, servers[1]);
  // The expected log opens with the listed servers and a reset, then has one block per server,
  // then names the winner.
  std::vector<std::string> expected{"-- selectServer || servers: [" + toText(servers[0]) + ", " +
                                        toText(servers[1]) + ", " + toText(servers[2]) + "]",
                                    "-- reset"};
  const int32_t bests[] = {40, 25, 25};
  for (size_t i = 0; i < servers.size(); ++i) {
    const auto series = seriesLines(servers[i], samples[i], bests[i]);
    expected.insert(expected.end(), series.begin(), series.end());
  }
  expected.push_back("-- selectServer || bestPing: 25, bestServer " + toText(servers[1]));
  EXPECT_EQ(lines(), expected);
  // After a successful selection the state is back to its initial value.
  EXPECT_EQ(engine.state->value(), initialState());
}

TEST_F(SelectServerTest, WhenNoServerAnswersTheFirstListedIsChosen) {
  engine.debug = true;
  // Port 1 refuses every probe, so every best ping is -1 and the first listed server is taken with
  // bestPing -1.
  for (auto& server : servers) server.url = "http://127.0.0.1:1/ping";
  answerServers(servers);

  const auto chosen = select();

  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, servers[0]);
  EXPECT_EQ(lines().back(), "-- selectServer || bestPing: -1, bestServer " + toText(servers[0]));
  EXPECT_EQ(engine.state->value(), initialState());
}

TEST_F(SelectServerTest, AServerThatAnsweredBeatsEarlierOnesThatDidNot) {
  servers[0].url = "http://127.0.0.1:1/ping";
  answerServers(servers);
  // Server a's five readings are failed probes. Its -1 must not beat b's best of 90, which in turn
  // beats c's 95.
  clock.scriptMore(Probes(5, FAILED_PROBE));  // server a
  clock.scriptMore({90, 91, 92, 93, 94});     // server b
  clock.scriptMore({95, 96, 97, 98, 99});     // server c

  EXPECT_EQ(select(), servers[1]);
}

TEST_F(SelectServerTest, ASilentServerCostsOneTimeLimitAndOneRequest) {
  const engine_test::ScopedTimeLimits restore;
  // The ScopedTimeLimits restores the limits when the test ends. The 600 ms limit is far below the
  // one-hour delay on /ping/a, so a's first probe times out.
  clientTimeLimits().ping = 600;
  engine.debug = true;
  service.setAnswer("GET", "/ping/a", Answer().withDelay(3'600'000));
  answerServers(servers);
  // Only one reading is scripted for a, because the time-out ends a's series after its first
  // request, as the request counts below check.
  clock.scriptMore({FAILED_PROBE});        // server a: one probe, never answered
  clock.scriptMore({90, 91, 92, 93, 94});  // server b
  clock.scriptMore({95, 96, 97, 98, 99});  // server c

  EXPECT_EQ(select(), servers[1]);
  EXPECT_EQ(service.requestsTo("/ping/a").size(), 1u);
  EXPECT_EQ(service.requestsTo("/ping/b").size(), 5u);
  // Although a sent one request, its printed series still reports five samples of -1.
  const PingsResult silent{-1, {-1, -1, -1, -1, -1}, 0.0};
  const auto printed = lines();
  EXPECT_NE(
      std::find(printed.begin(), printed.end(), "-- selectServer || serverPing: " + toText(silent)),
      printed.end());
}

TEST_F(SelectServerTest, AOneServerListGivesThatServer) {
  answerServers({servers[2]});
  // Zero samples never count as a best ping, yet a one-server list still yields that server, and
  // all five probes are sent.
  clock.scriptMore({0, 0, 0, 0, 0});  // no positive sample: still the one server

  EXPECT_EQ(select(), servers[2]);
  EXPECT_EQ(service.requestsTo("/ping/c").size(), 5u);
}

TEST_F(SelectServerTest, AFailedServerListLeavesItsErrorAndDoesNotReset) {
  engine.debug = true;
  SpeedtestState before = initialState();
  // A ping of 7 marks the earlier state, so the test can see it was not reset.
  before.ping = 7;
  engine.state->set(before);
  Answer refused;
  // The success field "false" makes the listing fail even though the body parses.
  refused.body = R"({"success":"false","data":{"servers":[]}})";
  service.answerServers(refused);

  EXPECT_FALSE(select().has_value());

  // Only stage and error change, the earlier ping of 7 survives, and no debug line is printed even
  // though debug is on.
  SpeedtestState expected = before;
  expected.stage = STAGE_ERROR;
  expected.error = errorOf(ERROR_GET_SERVERS);
  EXPECT_EQ(engine.state->value(), expected);
  EXPECT_EQ(output.text(), "");
}

TEST_F(SelectServerTest, PublishesTheSelectionFlagAndNoPingValues) {
  SpeedtestState before = initialState();
  before.stage = STAGE_ERROR;
  before.error = errorOf(ERROR_PING);
  engine.state->set(before);
  answerServers(servers);
  for (int i = 0; i < 3; ++i) clock.scriptMore({20, 21, 22, 23, 24});
  std::vector<SpeedtestState> seen;

  // The follower records every value the state holder publishes. The yields let it subscribe
  // before selection starts and catch the last value before it is cancelled.
  runEventLoop([&]() -> asio::awaitable<void> {
    const auto executor = co_await asio::this_coro::executor;
    Job follower = launch(executor, recordStates(engine.state, &seen));
    co_await yieldNow();
    co_await engine.selectServer(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    co_await yieldNow();
    follower.cancel();
  });

  SpeedtestState selecting = initialState();
  // The reset and the raised flag arrive as one published value. The final value is the initial
  // state, so no ping value is ever seen.
  selecting.serverSelection = 1;
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], before);
  EXPECT_EQ(seen[1], selecting);  // reset and the flag, published back to back
  EXPECT_EQ(seen[2], initialState());
}

TEST_F(SelectServerTest, ADeviceIdAndAPositionGoIntoTheRecordAndTheRequest) {
  answerServers({servers[0]});

  // The position sets locationGPS to 1 and both coordinates. The server-list request carries lat,
  // lng, node-id and node-host in that order.
  select("device-1", GeoPosition{52.5, 13.25}, "42", "host-x");

  const QuorvexSession& record = engine.session;
  EXPECT_EQ(record.deviceID, "device-1");
  EXPECT_EQ(record.locationGPS, 1);
  EXPECT_EQ(record.locationLatitude, 52.5);
  EXPECT_EQ(record.locationLongitude, 13.25);
  const auto requests = service.requestsTo("/v1/servers");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query,
            (test::NameValues{
                {"lat", "52.5"}, {"lng", "13.25"}, {"node-id", "42"}, {"node-host", "host-x"}}));
}

TEST_F(SelectServerTest, WithoutThemTheRecordKeepsItsDeviceAndPlace) {
  engine.session.deviceID = "earlier";
  engine.session.locationLatitude = 1.5;
  answerServers({servers[0]});

  // With no device or position given, the earlier device and latitude stay, and locationGPS
  // remains 0.
  select();

  EXPECT_EQ(engine.session.deviceID, "earlier");
  EXPECT_EQ(engine.session.locationGPS, 0);
  EXPECT_EQ(engine.session.locationLatitude, 1.5);
  EXPECT_EQ(engine.session.locationLongitude, 0.0);
}

TEST_F(SelectServerTest, ASelectionStoppedMidwaySkipsTheRestAndEndsStopped) {
  answerServers(servers);
  clock.scriptMore({40, 50, 45, 41, 60});
  // Something clears the flag while the first server is pinged.
  clock.onRead = [&](size_t call) {
    // Each probe reads the clock twice, counting from 1, so call 10 is the answer reading of a's
    // fifth probe.
    if (call == 10) {
      publish(*engine.state, [](SpeedtestState& next) { next.serverSelection = 0; });
    }
  };

  // Stopping mid-selection returns nullopt and leaves the stopped error. Server a still got all
  // five requests, but b and c were never pinged.
  EXPECT_FALSE(select().has_value());

  EXPECT_EQ(engine.state->value().stage, STAGE_ERROR);
  EXPECT_EQ(engine.state->value().error, errorOf(ERROR_STOPPED));
  EXPECT_EQ(service.requestsTo("/ping/a").size(), 5u);
  EXPECT_TRUE(service.requestsTo("/ping/b").empty());
  EXPECT_TRUE(service.requestsTo("/ping/c").empty());
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
