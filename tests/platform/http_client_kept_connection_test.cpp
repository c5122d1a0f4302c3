// The HTTP client's kept connections against servers that leave stray bytes behind their
// answers: a connection with bytes left (in the socket or in the TLS layer) is never
// reused, and a request that fails on a kept connection before its answer's body says so.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "sdk/platform/failure.h"
#include "sdk/platform/http_client.h"
#include "tests/support/padding_http_server.h"
#include "tests/support/run_awaitable.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_certificates.h"

namespace com::quorvex::qvxsdk::test {
namespace {

constexpr int64_t MIB = 1024 * 1024;

HttpRequest requestTo(const PaddingHttpServer& server, bool upload) {
  HttpRequest request;
  request.url = server.baseUrl() + (upload ? "/upload" : "/garbage");
  request.discardBody = true;
  if (upload) {
    request.method = "POST";
    request.body = HttpBody{std::make_shared<const std::string>(64 * 1024, 'u'), MIB};
  }
  return request;
}

/// How one call ended: its status, or its failure.
struct CallEnd {
  int status = 0;
  std::exception_ptr failure;
};

CallEnd call(HttpClient& client, HttpRequest request) {
  CallEnd end;
  try {
    end.status = runAwaitable(client.execute(std::move(request))).status;
  } catch (...) {
    end.failure = std::current_exception();
  }
  return end;
}

class HttpClientKeptConnection : public ::testing::Test {
 protected:
  std::unique_ptr<PaddingHttpServer> serve(bool https, PaddingServerOptions options) {
    options.tls = https ? &certificates : nullptr;
    return std::make_unique<PaddingHttpServer>(options);
  }

  TestCertificates certificates;
  ScopedEnvironment trust{"SSL_CERT_FILE", certificates.caFile()};
};

TEST_F(HttpClientKeptConnection, BytesLeftBehindAnAnswerRetireItsConnection) {
  // The pad comes with the answer: over HTTP it waits in the socket, over HTTPS in
  // OpenSSL's buffer (read with the body's last record), where no peek on the socket
  // sees it. Either way the next request must go out on a fresh connection.
  struct Case {
    const char* name;
    bool https;
    bool upload;
  };
  const Case cases[] = {
      {"GET over HTTP", false, false},
      {"GET over HTTPS", true, false},
      {"POST over HTTP", false, true},
      {"POST over HTTPS", true, true},
  };
  constexpr int CALLS = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto server = serve(c.https, {});
    HttpClient client(HttpClientConfig{});
    for (int i = 0; i < CALLS; ++i) {
      SCOPED_TRACE("call " + std::to_string(i + 1));
      const CallEnd end = call(client, requestTo(*server, c.upload));
      EXPECT_EQ(end.status, 200) << failureText(end.failure);
    }
    EXPECT_EQ(server->acceptedConnections(), CALLS);
  }
}

TEST_F(HttpClientKeptConnection, AFailureTellsWhetherItCameEarlyOnAKeptConnection) {
  struct Case {
    const char* name;
    bool https;
    PaddingServerOptions options;
    std::optional<int64_t> timeLimitMs;
    /// The second call's failure.
    const char* failureType;
    bool earlyOnKeptConnection;
  };
  auto late = [] {
    PaddingServerOptions options;
    options.timing = PadTiming::beforeNextAnswer;
    return options;
  };
  auto silentFrom = [](int64_t number) {
    PaddingServerOptions options;
    options.timing = PadTiming::beforeNextAnswer;  // never sent: no second answer
    options.silentFrom = number;
    return options;
  };
  auto closedFrom = [](int64_t number) {
    PaddingServerOptions options;
    options.closeFrom = number;
    return options;
  };
  const Case cases[] = {
      // A pad that came too late to be seen: read as the start of the next answer.
      {"late pad over HTTP", false, late(), std::nullopt, "HttpException", true},
      {"late pad over HTTPS", true, late(), std::nullopt, "HttpException", true},
      // A kept connection whose server has gone silent: the caller decides about it.
      {"silent kept connection", false, silentFrom(2), 300, REQUEST_TIMEOUT_TYPE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto server = serve(c.https, c.options);
    HttpClientConfig config;
    config.timeoutMs = c.timeLimitMs;
    HttpClient client(config);
    const CallEnd first = call(client, requestTo(*server, false));
    EXPECT_EQ(first.status, 200);
    EXPECT_FALSE(failedEarlyOnKeptConnection(first.failure));
    const CallEnd second = call(client, requestTo(*server, false));
    ASSERT_TRUE(second.failure) << "status " << second.status;
    try {
      std::rethrow_exception(second.failure);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.typeName(), c.failureType) << failure.what();
    }
    EXPECT_EQ(failedEarlyOnKeptConnection(second.failure), c.earlyOnKeptConnection);
    EXPECT_EQ(server->acceptedConnections(), 1);
  }

  // A failure on a fresh connection, or before any connection, never is one.
  const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Bound and not listening: connections to the port are refused.
  ASSERT_EQ(::bind(refusing, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(refusing, reinterpret_cast<sockaddr*>(&address), &size), 0);
  HttpClient refused(HttpClientConfig{});
  HttpRequest toNowhere;
  toNowhere.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/garbage";
  const CallEnd nowhere = call(refused, toNowhere);
  ::close(refusing);
  ASSERT_TRUE(nowhere.failure);
  EXPECT_EQ(failureText(nowhere.failure).rfind("ConnectException: Failed to connect to ", 0), 0u)
      << failureText(nowhere.failure);
  EXPECT_FALSE(failedEarlyOnKeptConnection(nowhere.failure));

  const auto closing = serve(false, closedFrom(1));
  HttpClient client(HttpClientConfig{});
  const CallEnd closed = call(client, requestTo(*closing, false));
  ASSERT_TRUE(closed.failure);
  EXPECT_EQ(failureText(closed.failure),
            "HttpException: Connection to 127.0.0.1:" +
                closing->baseUrl().substr(closing->baseUrl().rfind(':') + 1) +
                " broke off: Empty reply from server");
  EXPECT_FALSE(failedEarlyOnKeptConnection(closed.failure));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk::test
