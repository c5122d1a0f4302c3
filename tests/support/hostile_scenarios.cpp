/*
 * Builds the fixed list of hostile scenarios once and runs one of them on a test service. A
 * scenario pairs a name and a description with the API's certificate kind, an optional raw-server
 * behaviour and a script. HostileService reserves a refusing port, starts the raw server when the
 * scenario names one, and starts the TestService with that certificate. It then runs the script,
 * which can point the listed servers at those targets.
 */
#include "tests/support/hostile_scenarios.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace com::quorvex::qvxsdk::test {

namespace {

using namespace std::string_view_literals;

// Decimal: 200 * MEGABYTE is 200,000,000 bytes, the size the huge scenarios name.
constexpr int64_t MEGABYTE = 1'000'000;

Answer json(std::string body) {
  return Answer().withBody(std::move(body));
}

/// The service's own server with its download or ping address moved elsewhere.
QuorvexServer withGarbage(const TestService& service, std::string garbage) {
  QuorvexServer server = service.ownServer();
  server.garbage = std::move(garbage);
  return server;
}

// Same copy as withGarbage but with the url replaced, the address that tenThousandServers fills
// with the ping and upload path.
QuorvexServer withUrl(const TestService& service, std::string url) {
  QuorvexServer server = service.ownServer();
  server.url = std::move(url);
  return server;
}

/// A server list whose one server downloads from the raw server.
void downloadFromRaw(TestService& service, const HostileTargets& targets) {
  // Only the download address points at the raw server; host and url still name the service.
  service.answerServers(
      json(TestService::serversBody({withGarbage(service, targets.rawBase + GARBAGE_PATH)})));
}

// Builds valid JSON whose "extra" value is depth opening brackets then depth closing ones: depth 2
// gives "extra":[[]], and 100,000 gives 200,000 bracket bytes.
std::string deeplyNested(int depth) {
  return R"({"success":"true","data":{"servers":[],"extra":)" + std::string(depth, '[') +
         std::string(depth, ']') + "}}";
}

/// Names with bytes that are not UTF-8 and with NUL characters, written escaped (as JSON
/// allows) and raw (as it does not).
std::string badTextServers(const TestService& service) {
  const QuorvexServer own = service.ownServer();
  // The sv suffix keeps the NUL inside the provider text, which would end there if built from a
  // plain C string. Host, garbage and url come from the service, so the server stays usable.
  return R"({"success":"true","data":{"servers":[{"_id":"1","name":"Bad )"
         "\xff\xfe name \xc3\x28 with \\u0000 NUL"
         R"(","provider":"Raw )" +
         std::string("\0 NUL \xed\xa0\x80 surrogate"sv) + R"(","host":")" + own.host +
         R"(","garbage":")" + own.garbage + R"(","url":")" + own.url + R"("}]}})";
}

/// 9,999 servers that refuse every connection, then the service itself.
std::string tenThousandServers(const TestService& service, int refusingPort) {
  // Ids run 1 to 9,999 for the refusing entries and the service is renamed 10000, so every id
  // differs; each refusing entry's addresses all name the refusing port.
  const std::string refusing = "http://127.0.0.1:" + std::to_string(refusingPort);
  std::vector<QuorvexServer> servers;
  servers.reserve(10'000);
  for (int i = 1; i < 10'000; ++i) {
    servers.push_back({std::to_string(i), "Refusing server " + std::to_string(i), "Nobody",
                       "127.0.0.1:" + std::to_string(refusingPort), refusing + GARBAGE_PATH,
                       refusing + PING_UPLOAD_PATH});
  }
  QuorvexServer own = service.ownServer();
  own._id = "10000";
  servers.push_back(own);
  return TestService::serversBody(servers);
}

// An empty text/plain answer with a Location header; status 302 unless a caller passes another, as
// upload-3xx does with 307.
Answer redirectTo(std::string location, int status = 302) {
  return Answer()
      .withStatus(status)
      .withBody("", "text/plain")
      .withHeader("Location", std::move(location));
}

// Every entry goes through one of four helpers, so the order below is the order hostileScenarios
// returns.
std::vector<HostileScenario> makeScenarios() {
  using Targets = const HostileTargets&;
  std::vector<HostileScenario> list;
  auto add = [&list](std::string name, std::string what,
                     std::function<void(TestService&, Targets)> script) {
    // Plain scenarios keep a valid certificate and start no raw server; only the script changes
    // the answers.
    list.push_back({std::move(name), std::move(what), ServerCertificate::valid, std::nullopt,
                    std::move(script)});
  };
  auto addRaw = [&list](std::string name, std::string what, RawBehaviour behaviour,
                        std::function<void(TestService&, Targets)> script) {
    list.push_back(
        {std::move(name), std::move(what), ServerCertificate::valid, behaviour, std::move(script)});
  };
  // A scenario whose one server downloads from the raw server.
  auto addRawDownload = [&addRaw](std::string name, std::string what, RawBehaviour behaviour) {
    addRaw(std::move(name), std::move(what), behaviour, downloadFromRaw);
  };
  // Certificate scenarios get an empty script, so the service's default answers stay and only the
  // TLS certificate differs.
  auto addCertificate = [&list](std::string name, std::string what, ServerCertificate kind) {
    list.push_back(
        {std::move(name), std::move(what), kind, std::nullopt, [](TestService&, Targets) {}});
  };

  add("api-empty", "the server list answer is empty",
      [](TestService& s, Targets) { s.answerServers(json("")); });
  add("api-not-json", "the server list answer is a proxy's HTML error page",
      [](TestService& s, Targets) {
        s.answerServers(Answer().withStatus(502).withBody(
            "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"));
      });
  add("api-truncated", "the server list answer ends in the middle of a string",
      [](TestService& s, Targets) {
        s.answerServers(json(R"({"success":"true","data":{"servers":[{"_id":"1","name":"Loc)"));
      });
  add("api-deep-nesting", "the server list answer nests arrays 100,000 levels deep",
      [](TestService& s, Targets) { s.answerServers(json(deeplyNested(100'000))); });
  add("api-huge", "the server list answer is 200 MB long", [](TestService& s, Targets) {
    s.answerServers(json(R"({"success":"true","data":{"servers":[]}})").repeatedTo(200 * MEGABYTE));
  });
  add("api-endless", "the server list answer is a chunked body that never ends",
      [](TestService& s, Targets) {
        // int64_t{1} << 50 is 1,125,899,906,842,624, written as a 64-bit value so the shift cannot
        // overflow an int.
        s.answerServers(json(R"({"success":"true","data":{"servers":[)")
                            .repeatedTo(int64_t{1} << 50)
                            .asChunked());
      });
  add("api-wrong-types", "every field of the server list answer has the wrong type",
      [](TestService& s, Targets) {
        s.answerServers(
            json(R"({"success":["true"],"data":{"servers":{"_id":[],"name":{},"provider":false,)"
                 R"("host":null,"garbage":[1],"url":{"a":1}}}})"));
      });
  add("api-10000-servers",
      "the server list holds 10,000 servers; only the last one, the service, answers",
      [](TestService& s, Targets t) {
        s.answerServers(json(tenThousandServers(s, t.refusingPort)));
      });
  add("api-bad-text", "server names hold bytes that are not UTF-8 and NUL characters",
      [](TestService& s, Targets) { s.answerServers(json(badTextServers(s))); });
  // The Location is the service's own servers path, so every answer sends the client back to the
  // same request.
  add("api-redirect-loop", "the server list request is redirected to itself, forever",
      [](TestService& s, Targets) { s.answerServers(redirectTo("/" + s.options().serversPath)); });
  // The descriptions give the delay's unit: 30'000 is 30 s, and 3'600'000 below is one hour.
  add("api-slow", "the server list answer comes after 30 s", [](TestService& s, Targets) {
    s.answerServers(json(s.defaultServersBody()).withDelay(30'000));
  });
  add("api-silent", "the server list answer never comes",
      [](TestService& s, Targets) { s.answerServers(json("").withDelay(3'600'000)); });
  add("result-huge", "the answer to the result upload is 200 MB long", [](TestService& s, Targets) {
    s.answerResult(json(TestService::defaultResultBody()).repeatedTo(200 * MEGABYTE));
  });

  addCertificate("tls-wrong-host", "the API's certificate is for another host",
                 ServerCertificate::wrongHost);
  addCertificate("tls-expired", "the API's certificate has expired", ServerCertificate::expired);
  addCertificate("tls-self-signed", "the API's certificate is self-signed",
                 ServerCertificate::selfSigned);

  addRawDownload("download-reset",
                 "the test server resets the connection in the middle of the body",
                 RawBehaviour::resetMidBody);
  addRawDownload("download-stall", "the test server sends the headers and then nothing",
                 RawBehaviour::stallAfterHeaders);
  addRawDownload("download-overrun", "the test server sends more bytes than its Content-Length",
                 RawBehaviour::moreThanContentLength);
  addRawDownload("download-endless", "the test server sends a chunked body that never ends",
                 RawBehaviour::endlessChunked);
  addRawDownload("download-informational", "the test server answers 100 and 103 before its 200",
                 RawBehaviour::informationalFirst);
  addRawDownload("download-not-http", "the test server's port speaks another protocol",
                 RawBehaviour::notHttp);
  // setAnswer replaces the GET answer on the service's own download path; the server list is not
  // changed.
  add("download-redirect-loop", "download requests are redirected to themselves, forever",
      [](TestService& s, Targets) { s.setAnswer("GET", GARBAGE_PATH, redirectTo(GARBAGE_PATH)); });
  add("download-5xx", "download requests are answered 503", [](TestService& s, Targets) {
    s.setAnswer("GET", GARBAGE_PATH, Answer().withStatus(503).withBody("busy", "text/plain"));
  });
  add("upload-3xx", "upload requests are answered 307 (a redirect that a POST does not follow)",
      [](TestService& s, Targets) {
        s.setAnswer("POST", PING_UPLOAD_PATH, redirectTo(PING_UPLOAD_PATH, 307));
      });
  addRaw(
      "ping-close", "the test server closes the connection on every ping",
      RawBehaviour::closeAtOnce, [](TestService& s, Targets t) {
        // Only the url moves to the raw server, so pings and uploads address it while downloads
        // stay on the service.
        s.answerServers(json(TestService::serversBody({withUrl(s, t.rawBase + PING_UPLOAD_PATH)})));
      });
  return list;
}

}  // namespace

// A function-local static: built on the first call, with initialisation the language makes
// thread-safe, and alive until exit, so returned references stay valid.
const std::vector<HostileScenario>& hostileScenarios() {
  static const std::vector<HostileScenario> scenarios = makeScenarios();
  return scenarios;
}

// Linear search by exact name; the pointer refers into the static list, so it never dangles.
const HostileScenario* findHostileScenario(std::string_view name) {
  for (const auto& scenario : hostileScenarios()) {
    if (scenario.name == name) return &scenario;
  }
  return nullptr;
}

// The address is zeroed, so port 0 asks the kernel for a free port, which getsockname then reads
// back. The socket never listens, so connections to that port are refused.
HostileService::RefusingPort::RefusingPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The constructor throws, so the destructor will not run; the descriptor has to be closed
    // here.
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("hostile service: cannot reserve a port");
  }
  port_ = ntohs(address.sin_port);
}

HostileService::RefusingPort::~RefusingPort() {
  close(fd_);
}

// refusing_ is declared first, so its port exists before this body runs; raw_ is made before
// service_ so its baseUrl is known when the script runs.
HostileService::HostileService(const HostileScenario& scenario, TestServiceOptions options) {
  if (scenario.raw) raw_ = std::make_unique<RawHttpServer>(*scenario.raw);
  // The scenario's certificate overrides whatever the caller set in options.
  options.certificate = scenario.certificate;
  service_ = std::make_unique<TestService>(std::move(options));
  const HostileTargets targets{raw_ ? raw_->baseUrl() : "", refusing_.port()};
  scenario.script(*service_, targets);
}

HostileService::~HostileService() {
  stop();
}

void HostileService::stop() {
  service_->stop();
  if (raw_) raw_->stop();
}

}  // namespace com::quorvex::qvxsdk::test
