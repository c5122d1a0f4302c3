// A GoogleTest fixture for tests of the HTTP client against the local test service: the
// service runs for each test and the process trusts its CA through SSL_CERT_FILE.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sdk/platform/failure.h"
#include "sdk/platform/http_client.h"
#include "tests/support/run_awaitable.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_service.h"

namespace com::quorvex::qvxsdk::test {

/// A request of `method` to `url`, the rest at its defaults.
inline HttpRequest requestTo(std::string url, std::string method = "GET") {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  return request;
}

/// A client configuration with only a time limit.
inline HttpClientConfig withTimeLimit(int64_t ms) {
  HttpClientConfig config;
  config.timeoutMs = ms;
  return config;
}

class HttpServiceTest : public ::testing::Test {
 protected:
  std::string url(bool https, std::string_view pathAndQuery) const {
    return service.baseUrl(https) + std::string(pathAndQuery);
  }

  /// Sends the request on a private event loop and waits for the response.
  static HttpResponse fetch(HttpClient& client, HttpRequest request) {
    return runAwaitable(client.execute(std::move(request)));
  }

  /// Sends the request and returns the Failure it ends with (a test failure if none).
  static Failure failureOf(HttpClient& client, HttpRequest request) {
    try {
      const HttpResponse response = fetch(client, std::move(request));
      ADD_FAILURE() << "expected a failure, got status " << response.status;
    } catch (const Failure& failure) {
      return failure;
    }
    return Failure("none", std::nullopt);
  }

  TestService service;
  ScopedEnvironment trust{"SSL_CERT_FILE", service.caFile()};
};

/// Fixtures that run a case over both schemes.
class HttpSchemeTest : public HttpServiceTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool https() const { return GetParam(); }
  std::string url(std::string_view pathAndQuery) const {
    return HttpServiceTest::url(https(), pathAndQuery);
  }
};

inline std::string schemeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Https" : "Http";
}

}  // namespace com::quorvex::qvxsdk::test
