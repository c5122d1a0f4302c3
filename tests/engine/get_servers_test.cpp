/*
 * Drives Quorvex::getServers against the local HTTPS test service and checks three things: the
 * request it sends, the servers it returns, and the error it publishes into the engine's state
 * when it returns nothing. The fixture points its engine at the service with a fixed API key and
 * runs each call to completion with runAwaitable. On success the state is left as it was. On
 * failure the stage becomes STAGE_ERROR with an error, which publishedError reads. The cases cover
 * query building, success rules, decoding failures, timeouts, TLS, redirect handling and apiUrl.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sdk/engine/api_exchange.h"
#include "sdk/engine/client_factories.h"
#include "sdk/engine/quorvex.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/scoped_time_limits.h"
#include "tests/support/http_test_fixture.h"
#include "tests/support/test_certificates.h"

namespace com::quorvex::qvxsdk {
namespace {

using engine_test::jsonAnswer;
using test::Answer;
using test::NameValues;

// apiUrl joins host and path with a slash, so the path "v1/servers" is requested as this target.
constexpr const char* SERVERS_PATH = "/v1/servers";
// The key is sent as X-Api-Key. The redirect tests check which hops still carry it.
constexpr const char* API_KEY = "servers-key-0123456789";

class GetServersTest : public test::HttpServiceTest {
 protected:
  // Each test starts with the engine aimed at the service's API host, this key and a fresh
  // session.
  GetServersTest() { engine_test::useTestService(engine, service, API_KEY); }

  // The parameters follow the order of the test cases. They are passed on in the order
  // engine.getServers takes them, geo first.
  std::optional<std::vector<QuorvexServer>> getServers(
      bool nodeAll = false, std::optional<std::string> nodeId = std::nullopt,
      std::optional<std::string> nodeHost = std::nullopt,
      std::optional<GeoPosition> geo = std::nullopt) {
    return test::runAwaitable(engine.getServers(geo, nodeAll, nodeId, nodeHost));
  }

  /// The published error after a call that returned nothing.
  QuorvexError publishedError() const {
    // Every caller expects a failure, so the stage is checked here once. value_or avoids the
    // exception that optional::value would throw when no error was set.
    const SpeedtestState state = engine.state->value();
    EXPECT_EQ(state.stage, STAGE_ERROR);
    return state.error.value_or(QuorvexError{});
  }

  Quorvex engine;
};

// The service's default list holds one server whose url is the service's ping/upload path.
TEST_F(GetServersTest, ReturnsTheListedServersAndPublishesNothing) {
  const auto servers = getServers();

  ASSERT_TRUE(servers.has_value());
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ((*servers)[0]._id, "1");
  EXPECT_EQ((*servers)[0].url, service.baseUrl(true) + test::PING_UPLOAD_PATH);
  // A success publishes nothing, so the state still equals initialState.
  EXPECT_EQ(engine.state->value(), initialState());
}

TEST_F(GetServersTest, SendsOneGetWithTheKeyAndJsonAcceptToTheServersPath) {
  getServers();

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].scheme, "https");
  EXPECT_EQ(requests[0].method, "GET");
  // With the defaults no parameter applies, so the target carries no '?'.
  EXPECT_EQ(requests[0].target, SERVERS_PATH);  // no query at all
  EXPECT_EQ(requests[0].header("X-Api-Key"), API_KEY);
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
}

// lat and lng come before node-all, and node-id before node-host. Values are percent-encoded: a
// space becomes %20, and & and = are escaped. An absent coordinate is sent as the text null, and
// an empty value is still sent with an empty right side.
TEST_F(GetServersTest, AddsEachQueryParameterOnlyWhenItApplies) {
  struct Case {
    const char* why;
    bool nodeAll;
    std::optional<std::string> nodeId;
    std::optional<std::string> nodeHost;
    std::optional<GeoPosition> geo;
    NameValues query;
    std::string target;
  } cases[] = {
      {"list mode", true, {}, {}, {}, {{"node-all", "1"}}, "/v1/servers?node-all=1"},
      {"a server ID", false, "42", {}, {}, {{"node-id", "42"}}, "/v1/servers?node-id=42"},
      {"ID and host, values encoded",
       false,
       "a b",
       "h&x=1",
       {},
       {{"node-id", "a b"}, {"node-host", "h&x=1"}},
       "/v1/servers?node-id=a%20b&node-host=h%26x%3D1"},
      {"position first, absent coordinate as null",
       true,
       {},
       {},
       GeoPosition{52.5, std::nullopt},
       {{"lat", "52.5"}, {"lng", "null"}, {"node-all", "1"}},
       "/v1/servers?lat=52.5&lng=null&node-all=1"},
      {"empty values are still sent",
       false,
       "",
       "",
       {},
       {{"node-id", ""}, {"node-host", ""}},
       "/v1/servers?node-id=&node-host="},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so requests() holds only this call's request.
    service.clearRequests();
    getServers(c.nodeAll, c.nodeId, c.nodeHost, c.geo);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u) << c.why;
    EXPECT_EQ(requests[0].query, c.query) << c.why;
    EXPECT_EQ(requests[0].target, c.target) << c.why;
  }
}

// A call counts as a success only when success is exactly the text true, quoted or not, and the
// list is non-empty. The reader also takes unquoted keys and a numeric _id and skips unknown keys.
// The HTTP status is not looked at, so a 500 with a good body still returns servers.
TEST_F(GetServersTest, CountsOnlyASuccessWithServers) {
  const std::string server =
      R"({"_id":"7","name":"A","provider":"B","host":"h","garbage":"g","url":"u"})";
  struct Case {
    const char* why;
    std::string body;
    int status;
    bool returns;
  } cases[] = {
      {"success", R"({"success":"true","data":{"servers":[)" + server + "]}}", 200, true},
      {"500 with a good body", R"({"success":"true","data":{"servers":[)" + server + "]}}", 500,
       true},
      {"unquoted true, unknown keys skipped",
       R"({success:true,extra:1,data:{servers:[{_id:12,name:"A",provider:"B",host:"h",)"
       R"(garbage:"g",url:"u",city:"X"}]}})",
       200, true},
      {"empty list", R"({"success":"true","data":{"servers":[]}})", 200, false},
      {"capitals", R"({"success":"TRUE","data":{"servers":[)" + server + "]}}", 200, false},
      {"false", R"({"success":"false","data":{"servers":[)" + server + "]}}", 200, false},
      {"empty text", R"({"success":"","data":{"servers":[)" + server + "]}}", 200, false},
      {"the text 1", R"({"success":"1","data":{"servers":[)" + server + "]}}", 200, false},
  };
  for (const auto& c : cases) {
    // The state is reset for each case, so an error published by the previous case cannot stand in
    // for this one's.
    engine.state->set(initialState());
    service.answerServers(jsonAnswer(c.body, c.status));
    const auto servers = getServers();
    EXPECT_EQ(servers.has_value(), c.returns) << c.why;
    if (c.returns) {
      EXPECT_EQ(engine.state->value(), initialState()) << c.why;
    } else {
      // A body that decodes but does not pass as a success is ERROR_GET_SERVERS, not a network
      // error.
      EXPECT_EQ(publishedError(), errorOf(ERROR_GET_SERVERS)) << c.why;
    }
  }
}

// The list is neither sorted nor deduplicated: the repeated b stays in both of its places.
TEST_F(GetServersTest, KeepsTheServersInTheAnsweredOrder) {
  service.answerServers(
      jsonAnswer(R"({"success":"true","data":{"servers":[)"
                 R"({"_id":"b","name":"","provider":"","host":"","garbage":"","url":""},)"
                 R"({"_id":"a","name":"","provider":"","host":"","garbage":"","url":""},)"
                 R"({"_id":"b","name":"","provider":"","host":"","garbage":"","url":""}]}})"));
  const auto servers = getServers();
  ASSERT_TRUE(servers.has_value());
  ASSERT_EQ(servers->size(), 3u);
  EXPECT_EQ((*servers)[0]._id, "b");
  EXPECT_EQ((*servers)[1]._id, "a");
  EXPECT_EQ((*servers)[2]._id, "b");
}

// A missing required field is an ERROR_NETWORK whose details are the reader's message. The message
// names the field, the type's serial name and a JSON path. In the third case the path shows
// servers indexed from 0.
TEST_F(GetServersTest, AnAnswerThatDoesNotDecodeIsANetworkErrorWithTheReadersMessage) {
  const std::string good =
      R"({"_id":"7","name":"A","provider":"B","host":"h","garbage":"g","url":"u"})";
  const std::string noUrl = R"({"_id":"7","name":"A","provider":"B","host":"h","garbage":"g"})";
  struct Case {
    const char* why;
    std::string body;
    std::string details;
  } cases[] = {
      {"no data", R"({"success":"false"})",
       "Illegal input: Field 'data' is required for type with serial name "
       "'com.quorvex.qvxsdk.ServersResult', but it was missing at path: $"},
      {"no servers", R"({"success":"true","data":{}})",
       "Illegal input: Field 'servers' is required for type with serial name "
       "'com.quorvex.qvxsdk.ServersResultData', but it was missing at path: $.data"},
      {"third server without url",
       R"({"success":"true","data":{"servers":[)" + good + "," + good + "," + noUrl + "]}}",
       "Illegal input: Field 'url' is required for type with serial name "
       "'com.quorvex.qvxsdk.QuorvexServer', but it was missing at path: $.data.servers[2]"},
  };
  for (const auto& c : cases) {
    service.answerServers(jsonAnswer(c.body));
    EXPECT_FALSE(getServers().has_value()) << c.why;
    EXPECT_EQ(publishedError(), errorOf(ERROR_NETWORK, c.details)) << c.why;
  }
}

TEST_F(GetServersTest, BadAnswersEndAsNetworkErrorsWithAUsefulMessage) {
  Answer html = jsonAnswer("<html><body><h1>500 Internal Server Error</h1></body></html>", 500);
  html.contentType = "text/html";
  Answer truncated = jsonAnswer(R"({"success":"true","data":{"servers":[{"_id":"7","na)");
  // Large bodies repeat a block of 50,000 bytes (the service sends a block per write).
  std::string nesting;
  // 10,000 openings of 5 bytes make one 50,000-byte block, which the service repeats up to 50 MB.
  for (int i = 0; i < 10'000; ++i) nesting += R"({"x":)";
  Answer deep = jsonAnswer(nesting);  // 50 MB of objects nested in an unknown key
  deep.repeatBodyTo = 50'000'000;
  Answer huge = jsonAnswer(std::string(50'000, 'z'));  // 50 MB that is not JSON
  huge.repeatBodyTo = 50'000'000;
  Answer dropped = jsonAnswer(R"({"success":"true","data":{"servers":[]}})");
  // The connection closes after 10 bytes, partway through the body.
  dropped.dropAfterBytes = 10;
  struct Case {
    const char* why;
    Answer answer;
    std::string detailsStart;
  } cases[] = {
      {"an HTML error page", html, "Illegal input: "},
      {"truncated JSON", truncated, "Illegal input: "},
      {"50 MB of nesting", deep, "Illegal input: "},
      {"50 MB that is not JSON", huge, "Illegal input: "},
      {"a connection dropped mid-body", dropped, "Connection to 127.0.0.1"},
  };
  for (const auto& c : cases) {
    service.answerServers(c.answer);
    EXPECT_FALSE(getServers().has_value()) << c.why;
    const QuorvexError error = publishedError();
    EXPECT_EQ(error.code, ERROR_NETWORK) << c.why;
    // rfind with start position 0 returns 0 only when the details begin with detailsStart.
    EXPECT_EQ(error.details.value_or("").rfind(c.detailsStart, 0), 0u)
        << c.why << ": " << error.details.value_or("null");
    EXPECT_GT(error.details.value_or("").size(), c.detailsStart.size()) << c.why;
  }
}

TEST_F(GetServersTest, AnUnreachableHostIsANetworkErrorNamingTheHost) {
  // The error's details must name the host that could not be reached.
  engine.hostName = "127.0.0.1:1";
  EXPECT_FALSE(getServers().has_value());
  const QuorvexError error = publishedError();
  EXPECT_EQ(error.code, ERROR_NETWORK);
  EXPECT_NE(error.details.value_or("").find("127.0.0.1"), std::string::npos)
      << error.details.value_or("null");
}

TEST_F(GetServersTest, ACertificateThatDoesNotVerifyIsANetworkError) {
  const test::TestCertificates otherAuthority;
  // SSL_CERT_FILE is set to another authority's CA file, so the service's certificate fails to
  // verify and the details mention TLS.
  const test::ScopedEnvironment distrust{"SSL_CERT_FILE", otherAuthority.caFile()};
  EXPECT_FALSE(getServers().has_value());
  const QuorvexError error = publishedError();
  EXPECT_EQ(error.code, ERROR_NETWORK);
  EXPECT_NE(error.details.value_or("").find("TLS"), std::string::npos)
      << error.details.value_or("null");
}

TEST_F(GetServersTest, ASlowAnswerEndsAtTheApiTimeLimit) {
  const engine_test::ScopedTimeLimits restore;
  // A 300 ms limit against a 10-s delay. The message must hold the full https URL of the servers
  // path and the limit.
  clientTimeLimits().api = 300;
  Answer slow = jsonAnswer(service.defaultServersBody());
  slow.delayMs = 10'000;
  service.answerServers(slow);

  EXPECT_FALSE(getServers().has_value());

  const QuorvexError error = publishedError();
  EXPECT_EQ(error,
            errorOf(ERROR_NETWORK, "Request timeout has expired [url=https://" + service.apiHost() +
                                       "/v1/servers, request_timeout=300 ms]"));
}

// A failure changes only the stage and the error. Every other field, uploadDetails included, keeps
// its value.
TEST_F(GetServersTest, AFailureKeepsEveryOtherFieldOfTheState) {
  SpeedtestState before = initialState();
  before.serverSelection = 1;
  before.ping = 17;
  before.jitter = 1.25;
  before.losses = 3.5;
  before.uploadDetails->push_back(9.0);
  engine.state->set(before);
  service.answerServers(jsonAnswer(R"({"success":"false","data":{"servers":[]}})"));

  EXPECT_FALSE(getServers().has_value());

  SpeedtestState expected = before;
  expected.stage = STAGE_ERROR;
  expected.error = errorOf(ERROR_GET_SERVERS);
  const SpeedtestState after = engine.state->value();
  EXPECT_EQ(after, expected);
  EXPECT_EQ(after.uploadDetails, before.uploadDetails);  // the very same list
}

/// A 302 answer pointing at `location`, with a body that is no server list.
Answer movedTo(const std::string& location) {
  // The body is not JSON, so whenever the engine takes this 302 as its answer, decoding fails with
  // "Illegal input: ".
  return Answer().withStatus(302).withHeader("Location", location).withBody("Moved", "text/html");
}

// A Location that leaves HTTPS is not followed. The 302 itself is decoded and fails, and the log
// holds only HTTPS requests, whether the Location spells the host as an IP or as localhost.
TEST_F(GetServersTest, ARedirectAwayFromHttpsIsTheAnswerAndSendsNothingInTheClear) {
  const std::string port = std::to_string(service.httpPort());
  for (const std::string& location :
       {"http://127.0.0.1:" + port + SERVERS_PATH, "http://localhost:" + port + SERVERS_PATH}) {
    SCOPED_TRACE(location);
    service.clearRequests();
    service.answerServers(movedTo(location));

    // Followed, the service's plain-HTTP side would answer its own server list.
    EXPECT_FALSE(getServers().has_value());
    const QuorvexError error = publishedError();
    EXPECT_EQ(error.code, ERROR_NETWORK);
    EXPECT_EQ(error.details.value_or("").rfind("Illegal input: ", 0), 0u)
        << error.details.value_or("null");
    for (const auto& request : service.requests()) EXPECT_EQ(request.scheme, "https");
  }
}

// The key goes only to requests on the API host, and it comes back on a hop that returns there.
// Accept stays JSON on every hop.
TEST_F(GetServersTest, TheKeyFollowsRedirectsToTheApiHostOnly) {
  const std::string api = service.baseUrl(true);
  const std::string otherHost = "https://localhost:" + std::to_string(service.httpsPort());
  struct Case {
    const char* why;
    std::vector<std::string> hops;  // the Location of each redirect, in order
    std::vector<bool> keyed;        // whether each request after the first carries the key
  } cases[] = {
      {"same host, relative", {"/v1/moved"}, {true}},
      {"same host, absolute", {api + "/v1/moved"}, {true}},
      {"another host over HTTPS", {otherHost + "/v1/moved"}, {false}},
      {"away and back", {otherHost + "/v1/away", api + "/v1/moved"}, {false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    engine.state->set(initialState());
    service.clearRequests();
    service.clearAnswers();
    std::string from = SERVERS_PATH;
    // Each hop puts a 302 on the current path. The next path is the Location cut from its last
    // "/v1/", so api + "/v1/moved" becomes "/v1/moved". The final path answers the server list.
    for (const auto& hop : c.hops) {
      service.setAnswer("GET", from, movedTo(hop));
      from = hop.substr(hop.rfind("/v1/"));
    }
    service.setAnswer("GET", from, jsonAnswer(service.defaultServersBody()));

    EXPECT_TRUE(getServers().has_value());
    const auto requests = service.requests();
    // One request for each hop, plus the first request.
    ASSERT_EQ(requests.size(), c.hops.size() + 1);
    EXPECT_EQ(requests[0].header("X-Api-Key"), API_KEY);
    for (size_t i = 0; i < c.keyed.size(); ++i) {
      const auto& request = requests[i + 1];
      EXPECT_EQ(request.header("X-Api-Key"),
                c.keyed[i] ? std::optional<std::string>(API_KEY) : std::nullopt)
          << request.target;
      EXPECT_EQ(request.header("Accept"), "application/json") << request.target;
    }
  }
}

// Raw spaces in a Location are encoded: as %20 in the path and as + in the query, so "a b" becomes
// "a+b". The encoded target then goes through the same scheme and host rules as any other.
TEST_F(GetServersTest, ARedirectWithRawSpacesIsEncodedAndJudgedByTheSameRules) {
  const std::string api = service.baseUrl(true);
  const std::string otherHost = "https://localhost:" + std::to_string(service.httpsPort());
  const std::string plain = "http://127.0.0.1:" + std::to_string(service.httpPort());
  struct Case {
    const char* why;
    std::string location;
    std::optional<std::string> target;  // as the next request sends it; none: not followed
    bool keyed = false;
  } cases[] = {
      {"same host", api + "/v1/moved here?a b", "/v1/moved%20here?a+b", true},
      {"another host", otherHost + "/v1/moved here", "/v1/moved%20here", false},
      {"relative", "/v1/moved here", "/v1/moved%20here", true},
      // Refused as any redirect away from HTTPS: the 302's body is the answer.
      {"plain HTTP", plain + "/v1/moved here", std::nullopt},
      // No encoding makes a host with a space an address: the 302's body is the answer.
      {"space in the host", "https://127.0.0.1 x/v1/moved", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    engine.state->set(initialState());
    service.clearRequests();
    service.clearAnswers();
    service.answerServers(movedTo(c.location));
    // The answer is registered under the unencoded path, and the followed request's encoded target
    // must reach it.
    service.setAnswer("GET", "/v1/moved here", jsonAnswer(service.defaultServersBody()));

    const bool found = getServers().has_value();
    const auto requests = service.requests();
    if (!c.target) {
      EXPECT_FALSE(found);
      EXPECT_EQ(publishedError().details.value_or("").rfind("Illegal input: ", 0), 0u);
      EXPECT_EQ(requests.size(), 1u);
      continue;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(requests.size(), 2u);
    // When the count check failed, this skips the case before requests[1] is indexed.
    if (requests.size() != 2u) continue;
    EXPECT_EQ(requests[1].scheme, "https");
    EXPECT_EQ(requests[1].target, *c.target);
    EXPECT_EQ(requests[1].header("X-Api-Key"),
              c.keyed ? std::optional<std::string>(API_KEY) : std::nullopt);
  }
}

// Each over-long Location is refused before a second request goes out, with the same published
// error as a Location whose host does not parse.
TEST_F(GetServersTest, ARedirectTooLongToSendIsRefusedAtOnceLikeAnyRefusedTarget) {
  // Encoded, each of these is longer than libcurl sends over HTTPS without stalling until
  // the 60-s limit; refused, they end at once, the way a target that does not parse does.
  const std::string api = service.baseUrl(true);
  std::string accents;
  for (int i = 0; i < 25'000; ++i) accents += "\xC3\xBC";  // 50 KB of "ü", 150 KB encoded
  const struct {
    const char* why;
    std::string location;
  } cases[] = {
      {"raw spaces, relative", "/v1/moved" + std::string(90'000, ' ') + "x"},
      {"raw spaces, absolute, on the API host",
       api + "/v1/moved x?" + std::string(90'000, ' ') + "y"},
      {"bytes outside ASCII", "/v1/moved/" + accents},
      {"long without any encoding", api + "/v1/moved/" + std::string(80'000, 'a')},
  };
  // Runs getServers under a 10-s deadline, expects that only the first request was made, and
  // returns the published error.
  const auto refusalOf = [&](const std::string& location) {
    engine.state->set(initialState());
    service.clearRequests();
    service.answerServers(movedTo(location));
    // A deadline far below the exchange's 60-s limit, which a stall would wait out.
    const auto servers =
        test::runAwaitable(engine.getServers(std::nullopt, false, std::nullopt, std::nullopt),
                           std::chrono::seconds(10));
    EXPECT_FALSE(servers.has_value());
    EXPECT_EQ(service.requests().size(), 1u);  // the first request only
    return publishedError();
  };
  // The reference refusal: a host containing a space cannot become an address.
  const QuorvexError refused = refusalOf("https://127.0.0.1 x/v1/moved");
  EXPECT_EQ(refused.code, ERROR_NETWORK);
  EXPECT_EQ(refused.details.value_or("").rfind("Illegal input: ", 0), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(refusalOf(c.location), refused);
  }
}

// A 302 to its own path loops. The engine stops after 10 redirects, so the path is requested 11
// times, and the error names the API host and the bound.
TEST_F(GetServersTest, EndlessRedirectsEndAsANetworkErrorAfterTheBound) {
  service.answerServers(movedTo(SERVERS_PATH));
  EXPECT_FALSE(getServers().has_value());
  EXPECT_EQ(publishedError(),
            errorOf(ERROR_NETWORK, "Too many redirects from " + service.apiHost() +
                                       ": Maximum (10) redirects followed"));
  EXPECT_EQ(service.requestsTo(SERVERS_PATH).size(), 11u);  // the first request and 10 more
}

// The total limit is 2,000 ms and the first answer takes 1,000 ms, so the redirected request gets
// at most about 1,000 ms. That share is read back from request_timeout in the message.
TEST_F(GetServersTest, RedirectsShareTheExchangesTimeLimit) {
  const engine_test::ScopedTimeLimits restore;
  clientTimeLimits().api = 2000;
  service.answerServers(movedTo("/v1/slow").withDelay(1000));
  service.setAnswer("GET", "/v1/slow", jsonAnswer(service.defaultServersBody()).withDelay(10'000));

  EXPECT_FALSE(getServers().has_value());

  // The second request gets what the first left of the limit, not a limit of its own.
  const std::string details = publishedError().details.value_or("");
  const std::string head =
      "Request timeout has expired [url=" + service.baseUrl(true) + "/v1/slow, request_timeout=";
  ASSERT_EQ(details.rfind(head, 0), 0u) << details;
  // stoll reads the number after "request_timeout=" and stops at " ms]".
  EXPECT_LE(std::stoll(details.substr(head.size())), 1000) << details;
}

TEST(ApiUrlTest, PutsTheHostAsGivenAndEncodesPathAndQuery) {
  struct Case {
    const char* host;
    ApiRequest request;
    const char* url;
  } cases[] = {
      {"api.example.com", {"GET", "v1/servers", {}, {}}, "https://api.example.com/v1/servers"},
      {"127.0.0.1:8443", {"GET", "v1/servers", {}, {}}, "https://127.0.0.1:8443/v1/servers"},
      {"[::1]:8443", {"POST", "v1/result", {}, {}}, "https://[::1]:8443/v1/result"},
      {"h", {"GET", "a b/c%d", {}, {}}, "https://h/a%20b/c%25d"},
      {"h",
       {"GET", "p", {{"node-id", "4 2"}, {"x", "ü"}}, {}},
       "https://h/p?node-id=4%202&x=%C3%BC"},
  };
  for (const auto& c : cases) EXPECT_EQ(apiUrl(c.host, c.request), c.url) << c.host;
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
