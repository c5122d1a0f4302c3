// The HTTP client against the local test service over real HTTPS and HTTP: methods,
// statuses, redirects, the headers it adds and request bodies.
#include "sdk/platform/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/http_test_fixture.h"
#include "tests/support/sha256.h"

namespace com::quorvex::qvxsdk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Optional;
using ::testing::Pair;
using ::testing::StartsWith;

// Returns the value of the first header whose name equals `name`, or nullopt when none does. The
// comparison is plain equality, so the name must be given exactly as the response spells it.
std::optional<std::string> headerOf(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

using HttpClientRequestTest = HttpSchemeTest;
// Each test below runs twice, once per value of the bool parameter; https() reads that value and
// url() builds addresses for the matching scheme.
INSTANTIATE_TEST_SUITE_P(Schemes, HttpClientRequestTest, ::testing::Bool(), schemeName);

TEST_P(HttpClientRequestTest, GetReturnsStatusHeadersAndBodyAndSendsTheQueryAsGiven) {
  service.setAnswer("GET", "/hello",
                    Answer().withBody("hi there", "text/plain").withHeader("X-Test", "yes"));
  HttpClient client({});
  // The query holds an escape (%20) and a bare key `c` with no `=`. The service's log decodes them
  // to "two words" and an empty value, which shows that the client sent the query through
  // unchanged.
  const HttpResponse response = fetch(client, requestTo(url("/hello?a=1&b=two%20words&c")));

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hi there");
  EXPECT_THAT(headerOf(response, "X-Test"), Optional(std::string("yes")));
  const auto logged = service.requestsTo("/hello");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].scheme, https() ? "https" : "http");
  EXPECT_THAT(logged[0].query, ElementsAre(Pair("a", "1"), Pair("b", "two words"), Pair("c", "")));
  EXPECT_THAT(logged[0].header("Accept"), Optional(std::string("*/*")));
  EXPECT_EQ(logged[0].header("Content-Type"), std::nullopt);
}

TEST_P(HttpClientRequestTest, TellsTheRoundTripOfAKeptConnection) {
  service.setAnswer("GET", "/kept", Answer().withBody("kept"));
  HttpClient client({});
  const HttpResponse response = fetch(client, requestTo(url("/kept")));
  // The round trip is optional, so its presence is asserted before it is dereferenced below.
  ASSERT_TRUE(response.roundTripUs);
  // Loopback: TCP's estimate is far below a second, and above zero once the handshake
  // has given it a sample (the kernel counts a sample of less than 1 us as 1 us).
  EXPECT_GT(*response.roundTripUs, 0);
  EXPECT_LT(*response.roundTripUs, 1'000'000);
}

TEST_P(HttpClientRequestTest, EveryStatusIsAResponse) {
  // A fresh client and a freshly scripted answer for each status. fetch returns a response for
  // every status here, so 4xx and 5xx answers do not become failures.
  for (const int status : {201, 204, 400, 404, 500, 503, 599}) {
    SCOPED_TRACE(status);
    // A 204 is scripted with an empty body, because that status carries none.
    const std::string body = status == 204 ? "" : "status " + std::to_string(status);
    service.setAnswer("GET", "/status", Answer().withStatus(status).withBody(body));
    HttpClient client({});
    const HttpResponse response = fetch(client, requestTo(url("/status")));
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
  }
}

TEST_P(HttpClientRequestTest, GetAndHeadFollowRedirects) {
  service.setAnswer("GET", "/from", Answer().withStatus(302).withHeader("Location", "/to"));
  service.setAnswer("GET", "/to", Answer().withBody("landed"));
  HttpClient client({});

  // The GET and the HEAD both follow the 302. That is why /to is logged twice.
  const HttpResponse got = fetch(client, requestTo(url("/from")));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "landed");
  const HttpResponse head = fetch(client, requestTo(url("/from"), "HEAD"));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(service.requestsTo("/to").size(), 2u);
}

TEST_P(HttpClientRequestTest, PostGetsTheRedirectAsItsResponse) {
  service.setAnswer("POST", "/from", Answer().withStatus(307).withHeader("Location", "/to"));
  HttpClient client({});
  // A POST does not follow the 307: the redirect itself comes back, and /to is never asked for.
  const HttpResponse response = fetch(client, requestTo(url("/from"), "POST"));

  EXPECT_EQ(response.status, 307);
  EXPECT_THAT(headerOf(response, "Location"), Optional(std::string("/to")));
  EXPECT_TRUE(service.requestsTo("/to").empty());
}

TEST_P(HttpClientRequestTest, ARequestCanTakeEveryRedirectAsItsResponse) {
  // An absolute target on the plain-HTTP port under the name localhost, so it differs from url()
  // in both host and port.
  const std::string elsewhere = "http://localhost:" + std::to_string(service.httpPort()) + "/x";
  struct Case {
    const char* location;
    std::string target;  // made absolute
  } cases[] = {
      {"/to?a=1", url("/to?a=1")},
      {"to", url("/to")},
      {elsewhere.c_str(), elsewhere},
  };
  // One client serves all cases; each case only rescripts /from.
  HttpClient client({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    service.setAnswer("GET", "/from", Answer().withStatus(302).withHeader("Location", c.location));
    HttpRequest request = requestTo(url("/from"));
    // With following turned off, the Location comes back resolved against the request's address in
    // redirectUrl. For example, "to" resolves against /from to url("/to"), and "/to?a=1" keeps its
    // query.
    request.followRedirects = false;
    const HttpResponse response = fetch(client, request);

    EXPECT_EQ(response.status, 302);
    EXPECT_THAT(response.redirectUrl, Optional(c.target));
  }
  // Neither target was requested, so resolving the address did not follow it.
  EXPECT_TRUE(service.requestsTo("/to").empty());
  EXPECT_TRUE(service.requestsTo("/x").empty());
  // An answer that is no redirect points nowhere.
  service.setAnswer("GET", "/to", Answer().withBody("landed"));
  // A 200 answer leaves redirectUrl empty.
  EXPECT_EQ(fetch(client, requestTo(url("/to"))).redirectUrl, std::nullopt);
}

TEST_P(HttpClientRequestTest, ARedirectTakenAsTheResponsePointsWhereLibcurlWouldGo) {
  // Raw spaces and bytes outside ASCII in a Location: the address given with a redirect
  // that is not followed is the one libcurl's own following requests.
  const std::string base = url("");
  const std::string locations[] = {
      "/to a/b c?x=1 2&y=\xC3\xA9",  // relative: libcurl encodes it either way
      base + "/to a?b c",            // absolute: libcurl gives it unencoded when not following
      base + "/to%20a b",            // escapes already there stay
      "/to",
  };
  HttpClient client({});
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    // Clearing first makes requests() hold only this round's /from and its followed target, at
    // indices 0 and 1.
    service.clearRequests();
    service.setAnswer("GET", "/from", Answer().withStatus(302).withHeader("Location", location));
    (void)fetch(client, requestTo(url("/from")));  // followed by libcurl
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    HttpRequest request = requestTo(url("/from"));
    request.followRedirects = false;
    const HttpResponse response = fetch(client, request);

    EXPECT_EQ(response.status, 302);
    // requests[1].target is the path and query that libcurl actually sent when it followed. The
    // unfollowed redirect must report the base plus exactly that, escapes included.
    EXPECT_THAT(response.redirectUrl, Optional(base + requests[1].target));
  }
}

TEST_P(HttpClientRequestTest, EndlessRedirectsFailAfterTheBound) {
  service.setAnswer("GET", "/loop", Answer().withStatus(302).withHeader("Location", "/loop"));
  HttpClient client({});
  // failureOf returns the Failure that the request ended with, once the redirect bound was passed.
  const Failure failure = failureOf(client, requestTo(url("/loop")));

  EXPECT_THAT(failure.message(), Optional(StartsWith("Too many redirects from 127.0.0.1:")));
  EXPECT_EQ(service.requestsTo("/loop").size(), 11u);  // the first request and 10 redirects
}

TEST_P(HttpClientRequestTest, AcceptHeaderFollowsTheRequestAndTheNegotiation) {
  struct Case {
    const char* name;
    bool json;
    HttpHeaders headers;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"none set", false, {}, {"*/*"}},
      {"JSON negotiation", true, {}, {"application/json"}},
      {"request's own kept", false, {{"Accept", "text/plain"}}, {"text/plain"}},
  };
  // A new client for each case, because jsonNegotiation is fixed in the client's config.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing makes requestsTo("/accept") see only this case's single request.
    service.clearRequests();
    HttpClientConfig config;
    config.jsonNegotiation = c.json;
    HttpClient client(config);
    HttpRequest request = requestTo(url("/accept"));
    request.headers = c.headers;
    fetch(client, request);
    const auto logged = service.requestsTo("/accept");
    ASSERT_EQ(logged.size(), 1u);
    // Every Accept header is collected, not just the first. A default added next to the request's
    // own would show up as a second entry and fail the comparison.
    std::vector<std::string> accepts;
    for (const auto& [name, value] : logged[0].headers) {
      if (name == "Accept") accepts.push_back(value);
    }
    EXPECT_EQ(accepts, c.expected);
  }
}

TEST_P(HttpClientRequestTest, ByteBodyGoesOutWhole) {
  // A block whose length does not divide the body's, so every repeat starts elsewhere.
  auto block = std::make_shared<const std::string>([] {
    std::string bytes(1000, '\0');
    // Byte i is i*7+3 truncated to a char, so the bytes vary along the block and a misplaced
    // repeat changes the checksum.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
  }());
  // 5 MiB + 3 = 5,242,883 bytes. That is 5,242 whole blocks of 1000 plus 883 bytes, so the last
  // repeat is cut short.
  const int64_t length = 5 * 1024 * 1024 + 3;
  std::string expected;
  while (static_cast<int64_t>(expected.size()) < length) expected += *block;
  expected.resize(static_cast<size_t>(length));

  HttpClient client({});
  HttpRequest request = requestTo(url("/upload"), "POST");
  // The body is given as a block plus a total length. The service's byte count and SHA-256 below
  // confirm that the block is repeated up to that length.
  request.body = HttpBody{block, length};
  const HttpResponse response = fetch(client, request);

  EXPECT_EQ(response.status, 404);  // unscripted
  const auto logged = service.requestsTo("/upload");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].bodyLength, length);
  EXPECT_EQ(logged[0].bodySha256, sha256Hex(expected));
  // Without a Content-Type of its own, a byte body goes out as application/octet-stream with an
  // exact Content-Length and no Expect header.
  EXPECT_THAT(logged[0].header("Content-Type"), Optional(std::string("application/octet-stream")));
  EXPECT_THAT(logged[0].header("Content-Length"), Optional(std::to_string(length)));
  EXPECT_EQ(logged[0].header("Expect"), std::nullopt);
}

TEST_P(HttpClientRequestTest, RequestHeadersAndMethodsGoOutAsGiven) {
  auto json = std::make_shared<const std::string>(R"({"a":1})");
  HttpClient client({});
  HttpRequest put = requestTo(url("/put"), "PUT");
  // The key's value contains spaces, and it must arrive byte for byte.
  put.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", "k e y"}};
  put.body = HttpBody{json, static_cast<int64_t>(json->size())};
  fetch(client, put);
  // A POST with no body still sends "Content-Length: 0" but no Content-Type, as the checks below
  // show.
  fetch(client, requestTo(url("/empty-post"), "POST"));

  const auto logged = service.requestsTo("/put");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].method, "PUT");
  EXPECT_EQ(logged[0].body, *json);
  EXPECT_THAT(logged[0].header("Content-Type"), Optional(std::string("application/json")));
  EXPECT_THAT(logged[0].header("X-Api-Key"), Optional(std::string("k e y")));
  const auto empty = service.requestsTo("/empty-post");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].bodyLength, 0);
  EXPECT_THAT(empty[0].header("Content-Length"), Optional(std::string("0")));
  EXPECT_EQ(empty[0].header("Content-Type"), std::nullopt);
}

TEST_P(HttpClientRequestTest, DiscardedBodiesAreCountedButNotKept) {
  HttpClientConfig config;
  // The limit is far below the 3 MiB download. A discarded body succeeds anyway, so the limit
  // applies only to bodies that are kept.
  config.maxBodyBytes = 1024;
  HttpClient client(config);
  int64_t last = 0;
  HttpRequest request = requestTo(url("/speedtest/garbage?ckSize=3"));
  request.discardBody = true;
  // The callback keeps the latest running total; returning true lets the transfer go on.
  request.onDownloadProgress = [&](int64_t total, std::optional<int64_t>) {
    last = total;
    return true;
  };
  const HttpResponse response = fetch(client, request);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  // ckSize=3 gives 3 × 1024 × 1024 bytes. The final total counts them all, even though
  // response.body stays empty.
  EXPECT_EQ(last, 3 * 1024 * 1024);
}

TEST_P(HttpClientRequestTest, KeptBodyLargerThanTheLimitFails) {
  // A 5000-byte body against a 1000-byte limit.
  service.setAnswer("GET", "/big", Answer().withBody("x").repeatedTo(5000));
  HttpClientConfig config;
  config.maxBodyBytes = 1000;
  HttpClient client(config);
  const Failure failure = failureOf(client, requestTo(url("/big")));

  // The message names the host and the port of the scheme in use, taken from the service for each
  // parameter value.
  EXPECT_EQ(failure.message(),
            "Response body from 127.0.0.1:" +
                std::to_string(https() ? service.httpsPort() : service.httpPort()) +
                " is larger than the limit of 1000 bytes");
}

TEST_P(HttpClientRequestTest, BodyCutShortIsAFailure) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      // The connection closes after part of an announced length.
      {"short of its length", Answer().withBody("y").repeatedTo(100000).droppedAfter(1000)},
      // The connection closes inside a chunked body.
      {"chunked, cut", Answer().withBody("y").repeatedTo(100000).asChunked().droppedAfter(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.setAnswer("GET", "/cut", c.answer);
    // A fresh client per case, so the first cut connection cannot affect the second.
    HttpClient client({});
    const Failure failure = failureOf(client, requestTo(url("/cut")));
    EXPECT_EQ(failure.typeName(), "HttpException");
    EXPECT_THAT(failure.message(), Optional(StartsWith("Connection to 127.0.0.1:")));
  }
}

TEST_P(HttpClientRequestTest, SendHookRunsOnTheLoopAndItsAttributesComeBack) {
  int calls = 0;
  std::thread::id hookThread;
  HttpClientConfig config;
  // The hook runs once per request and may write attributes. The same map comes back on the
  // response.
  config.onSend = [&](CallAttributes& attributes) {
    ++calls;
    hookThread = std::this_thread::get_id();
    attributes["stamp"] = 42;
  };
  HttpClient client(config);
  const HttpResponse response = fetch(client, requestTo(url("/hook")));

  EXPECT_EQ(calls, 1);
  // The hook runs on the calling thread, unlike the progress callbacks, which run on an I/O
  // thread.
  EXPECT_EQ(hookThread, std::this_thread::get_id());  // runAwaitable's loop runs here
  EXPECT_THAT(response.attributes, ElementsAre(Pair("stamp", 42)));
}

// A request that the send hook refuses never reaches an I/O thread: it is freed on the
// event loop while the client's I/O thread opens the connection of the request before it.
// The connections belong to that thread alone; ThreadSanitizer flags any touch of them
// from the loop.
using HttpClientSendHookTest = HttpServiceTest;

TEST_F(HttpClientSendHookTest, ARefusedRequestLeavesTheConnectionsToTheirThread) {
  service.setAnswer("GET", "/slow", Answer().withBody("late").withDelay(200));
  int sends = 0;
  HttpClientConfig config;
  // The first request passes the hook; the second throws from inside it.
  config.onSend = [&sends](CallAttributes&) {
    if (++sends == 2) throw std::runtime_error("refused by the hook");
  };
  HttpClient client(config);
  asio::io_context loop;
  std::optional<int> firstStatus;
  std::exception_ptr firstFailure;
  std::exception_ptr secondFailure;
  // Both requests are spawned on one loop. The 200 ms delay keeps the I/O thread busy with the
  // first request while the second is refused.
  asio::co_spawn(loop, client.execute(requestTo(url(false, "/slow"))),
                 [&](std::exception_ptr failure, HttpResponse response) {
                   firstFailure = failure;
                   if (!failure) firstStatus = response.status;
                 });
  asio::co_spawn(loop, client.execute(requestTo(url(false, "/slow"))),
                 [&](std::exception_ptr failure, HttpResponse) { secondFailure = failure; });
  // Bounded run: the loop returns once both handlers have run, or after 10 s.
  loop.run_for(std::chrono::seconds(10));

  EXPECT_FALSE(firstFailure);
  EXPECT_EQ(firstStatus, 200);
  ASSERT_TRUE(secondFailure);
  // The hook's own exception reaches the caller unchanged, as std::runtime_error.
  EXPECT_THROW(std::rethrow_exception(secondFailure), std::runtime_error);
}

TEST_F(HttpServiceTest, AddressesThatDoNotParseFailBeforeSending) {
  // Unparsable text, an unsupported scheme, and a scheme with no host. Each one fails with the
  // address quoted in the message.
  for (const std::string address : {"not a url", "ftp://127.0.0.1/file", "http://"}) {
    SCOPED_TRACE(address);
    HttpClient client({});
    const Failure failure = failureOf(client, requestTo(address));
    EXPECT_EQ(failure.typeName(), "MalformedUrlException");
    EXPECT_THAT(failure.message(), Optional(StartsWith("Invalid URL \"" + address + "\": ")));
  }
  // None of the three requests reached the service.
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(HttpServiceTest, ClosedClientRefusesRequests) {
  HttpClient client({});
  fetch(client, requestTo(url(true, "/before")));
  // A second close is allowed and has no effect that the next call could see.
  client.close();
  client.close();
  const Failure failure = failureOf(client, requestTo(url(true, "/after")));

  EXPECT_EQ(failure.typeName(), "ClientClosedException");
  // The refused request never reached the service.
  EXPECT_TRUE(service.requestsTo("/after").empty());
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test
