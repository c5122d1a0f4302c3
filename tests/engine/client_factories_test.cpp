// The engine's four HTTP clients against the local test service.
#include "sdk/engine/client_factories.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/platform/clock.h"
#include "sdk/platform/services.h"
#include "tests/engine/scoped_time_limits.h"
#include "tests/support/http_test_fixture.h"

namespace com::quorvex::qvxsdk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;
using ::testing::Pair;

// Wall time is frozen at 1700000000 s and 987654321 ns, so a stamp in milliseconds reads
// 1700000000987, with the nanoseconds cut down to 987 ms.
class FixedClock : public Clock {
 public:
  int64_t monotonicMs() override { return 0; }
  WallTime wallNow() override { return {1700000000, 987654321}; }
};

class ClientFactoriesTest : public HttpServiceTest {
 protected:
  // Expects exactly one logged request to the path. When none arrived, it returns an empty
  // RecordedRequest, so the caller's header checks fail instead of indexing an empty list.
  RecordedRequest onlyRequestTo(const std::string& path) {
    const auto logged = service.requestsTo(path);
    EXPECT_EQ(logged.size(), 1u);
    return logged.empty() ? RecordedRequest{} : logged[0];
  }
};

// A default ClientTimeLimits gives 60,000 ms to each kind of client, with transfer taken from
// TRANSFER_TIME_LIMIT_MS.
TEST_F(ClientFactoriesTest, LimitsDefaultToSixtySeconds) {
  const ClientTimeLimits limits;
  EXPECT_EQ(limits.ping, 60000);
  EXPECT_EQ(limits.transfer, TRANSFER_TIME_LIMIT_MS);
  EXPECT_EQ(limits.api, 60000);
  EXPECT_EQ(TRANSFER_TIME_LIMIT_MS, 60000);
}

TEST_F(ClientFactoriesTest, PingClientStampsTheSendTimeFromTheWallClock) {
  FixedClock clock;
  Services replacement;
  replacement.clock = &clock;
  // With the replacement installed, the client that getPingClient builds reads FixedClock's wall
  // time.
  ScopedServices fake(replacement);
  const auto client = getPingClient();
  const HttpResponse response =
      fetch(*client, requestTo(url(true, "/speedtest/empty?random-no-cache=1")));

  // The call time is the only attribute: 1700000000 s times 1000, plus 987 ms.
  EXPECT_THAT(response.attributes, ElementsAre(Pair(ON_CALL_TIME_KEY, 1700000000987)));
}

TEST_F(ClientFactoriesTest, ApiClientNegotiatesJsonAndTheOthersAddNothing) {
  // Each factory is paired with its own path, so the service's log tells the four clients apart.
  const std::pair<const char*, std::unique_ptr<HttpClient> (*)()> factories[] = {
      {"/api", &getHttpClient},
      {"/ping", &getPingClient},
      {"/download", &getDownloadClient},
      {"/upload", &getUploadClient},
  };
  for (const auto& [path, factory] : factories) {
    factory()->close();  // a client that never sent anything closes cleanly
    const auto client = factory();
    fetch(*client, requestTo(url(true, path)));
  }
  EXPECT_THAT(onlyRequestTo("/api").header("Accept"), Optional(std::string("application/json")));
  for (const char* path : {"/ping", "/download", "/upload"}) {
    SCOPED_TRACE(path);
    const RecordedRequest request = onlyRequestTo(path);
    EXPECT_THAT(request.header("Accept"), Optional(std::string("*/*")));
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
  }
}

TEST_F(ClientFactoriesTest, FactoriesApplyTheCurrentLimits) {
  engine_test::ScopedTimeLimits restore;
  // The limits differ, so each timeout message shows which limit its factory applied. Download and
  // upload both take the transfer value of 250.
  clientTimeLimits() = {.ping = 200, .transfer = 250, .api = 300};
  // The /slow answer waits 60 s, far beyond every limit set here, so each request ends by timeout.
  service.setAnswer("GET", "/slow", Answer().withDelay(60000));
  const std::string address = url(true, "/slow");
  const std::pair<std::unique_ptr<HttpClient> (*)(), int> factories[] = {{&getPingClient, 200},
                                                                         {&getDownloadClient, 250},
                                                                         {&getUploadClient, 250},
                                                                         {&getHttpClient, 300}};
  for (const auto& [factory, limit] : factories) {
    const auto client = factory();
    // The expected message carries the full URL and the limit in ms, for example
    // request_timeout=200 for the ping client.
    EXPECT_EQ(failureOf(*client, requestTo(address)).message(),
              "Request timeout has expired [url=" + address +
                  ", request_timeout=" + std::to_string(limit) + " ms]");
  }
}

TEST_F(ClientFactoriesTest, EveryCallMakesAClientWithItsOwnConnections) {
  // The count is taken relative to before, so connections the service accepted earlier do not
  // matter.
  const int64_t before = service.acceptedConnections();
  const auto first = getPingClient();
  const auto second = getPingClient();
  for (int probe = 0; probe < 3; ++probe) {
    fetch(*first, requestTo(url(true, "/speedtest/empty")));
    fetch(*second, requestTo(url(true, "/speedtest/empty")));
  }
  // Three probes from each of two clients add exactly two connections: each client reuses its own
  // connection, and the two clients share none.
  EXPECT_EQ(service.acceptedConnections(), before + 2);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test
