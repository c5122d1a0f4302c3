// The local test service that the network tests stand on: its default routes, its
// scripting and its stop, seen through the real HTTP client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "sdk/platform/http_client.h"
#include "tests/support/http_test_fixture.h"

namespace com::quorvex::qvxsdk::test {
namespace {

using ::testing::HasSubstr;

using HttpTestServiceTest = HttpServiceTest;

// Each case adds its query to the garbage path and expects a 200 whose body is ckSize mebibytes
// long: ckSize=3 gives 3 << 20 = 3,145,728 bytes even beside cors=true, and with no ckSize the
// body is empty rather than an error.
TEST_F(HttpTestServiceTest, DownloadSendsCkSizeMebibytes) {
  const std::pair<const char*, size_t> cases[] = {
      {"?ckSize=0", 0},        // an empty 200 answer
      {"?ckSize=1", 1 << 20},  // one MiB
      {"?cors=true&ckSize=3", 3 << 20},
      {"", 0},  // no size asked for
  };
  for (const auto& [query, size] : cases) {
    SCOPED_TRACE(query);
    HttpClient client({});
    const HttpResponse response =
        fetch(client, requestTo(url(true, std::string(GARBAGE_PATH) + query)));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), size);
  }
}

TEST_F(HttpTestServiceTest, PingAnswersAfterItsDelayAndUploadDropsTheBody) {
  HttpClient client({});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(client, requestTo(url(true, PING_UPLOAD_PATH))).status, 200);
  // The time is taken from before the request, so the 3 ms floor shows that the ping answer was
  // held back. Only a lower bound is checked, because a loaded machine can only add time.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3));

  HttpRequest upload = requestTo(url(false, PING_UPLOAD_PATH), "POST");
  // The body holds three bytes of text but declares 3 << 20 bytes. The service records the
  // declared length, not the size of the string.
  upload.body = HttpBody{std::make_shared<const std::string>("abc"), 3 << 20};
  const HttpResponse response = fetch(client, upload);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  // requestsTo lists this path's requests in the order they came, so back() is the POST, which was
  // made after the GET ping.
  EXPECT_EQ(service.requestsTo(PING_UPLOAD_PATH).back().bodyLength, 3 << 20);
}

TEST_F(HttpTestServiceTest, DefaultApiAnswersPointAtTheServiceItself) {
  HttpClient client({});
  const HttpResponse servers =
      fetch(client, requestTo("https://" + service.apiHost() + "/v1/servers"));
  // The servers body is matched whole, then searched for the garbage and ping addresses built on
  // baseUrl(true), so the default list sends later traffic back to this same service.
  EXPECT_EQ(servers.body, service.defaultServersBody());
  EXPECT_THAT(servers.body, HasSubstr("\"garbage\":\"" + service.baseUrl(true) + GARBAGE_PATH));
  EXPECT_THAT(servers.body, HasSubstr("\"url\":\"" + service.baseUrl(true) + PING_UPLOAD_PATH));
  const HttpResponse result =
      fetch(client, requestTo("https://" + service.apiHost() + "/v1/result", "POST"));
  // The result body comes from a static call, so unlike the servers body it does not depend on the
  // service's address.
  EXPECT_EQ(result.body, TestService::defaultResultBody());
}

TEST_F(HttpTestServiceTest, QueuedAnswersComeFirstThenTheStandingOne) {
  // Queued answers are each taken once, in queue order, and then the standing answer repeats. Only
  // bodies are compared, so its 500 status is not checked.
  service.setAnswer("GET", "/v1/servers", Answer().withStatus(500).withBody("standing"));
  service.queueAnswer("GET", "/v1/servers", Answer().withBody("first"));
  service.queueAnswer("GET", "/v1/servers", Answer().withBody("second"));
  HttpClient client({});
  const std::string address = "https://" + service.apiHost() + "/v1/servers";
  EXPECT_EQ(fetch(client, requestTo(address)).body, "first");
  EXPECT_EQ(fetch(client, requestTo(address)).body, "second");
  EXPECT_EQ(fetch(client, requestTo(address)).body, "standing");
  service.clearAnswers();
  EXPECT_EQ(fetch(client, requestTo(address)).body, service.defaultServersBody());
}

TEST(HttpTestServiceStop, StopEndsAnswersThatWait) {
  TestService service;
  service.setAnswer("GET", "/wait", Answer().withDelay(60000));
  service.setAnswer("GET", "/stall", Answer().withBody("s").repeatedTo(100000).stalledAfter(10));
  std::thread stopper([&] {
    // Stopping only after both requests have arrived makes stop() end answers that are already in
    // progress. If the requests never come, ASSERT_TRUE returns from the lambda without stopping,
    // and the test fails.
    ASSERT_TRUE(service.waitForRequests(2, std::chrono::seconds(10)));
    service.stop();
  });
  const auto started = std::chrono::steady_clock::now();
  asio::io_context loop;
  HttpClient client({});
  int ended = 0;
  for (const char* path : {"/wait", "/stall"}) {
    // The handler counts an ending whether the task failed or returned a response.
    asio::co_spawn(loop, client.execute(requestTo(service.baseUrl(false) + path)),
                   [&](std::exception_ptr, HttpResponse) { ++ended; });
  }
  // run_for caps the wait at 20 s, so a client that never ends still lets the test finish.
  loop.run_for(std::chrono::seconds(20));
  stopper.join();

  EXPECT_EQ(ended, 2);
  // The answers would wait 60 s; stop ends them, and kept-alive connections that the
  // client still holds close within about a second. The bound leaves room for a loaded
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test
