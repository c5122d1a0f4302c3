// The hostile modes of the local test service: one scenario each for a thing that real
// servers and networks do to a client. An API that answers garbage, too much or too late,
// certificates that must be refused, redirect loops, and test servers that reset, stall,
// overrun or never end their bodies, answer odd statuses or close on every request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/raw_http_server.h"
#include "tests/support/test_service.h"

namespace com::quorvex::qvxsdk::test {

/// Where a scenario can point the servers that it lists, besides the service itself.
struct HostileTargets {
  /// "http://127.0.0.1:<port>" of the scenario's raw server; empty when it has none.
  std::string rawBase;
  /// A port of 127.0.0.1 on which every connection is refused.
  int refusingPort = 0;
};

struct HostileScenario {
  std::string name;  // the service's flag is "--" + name
  std::string what;
  ServerCertificate certificate = ServerCertificate::valid;
  /// A raw server started for the scenario.
  std::optional<RawBehaviour> raw;
  /// Scripts the service's answers once it runs.
  std::function<void(TestService&, const HostileTargets&)> script;
};

/// Every scenario, in a fixed order.
const std::vector<HostileScenario>& hostileScenarios();
/// The scenario of that name, or null.
const HostileScenario* findHostileScenario(std::string_view name);

/// A test service running one scenario, with the raw server and the refusing port that
/// the scenario needs.
class HostileService {
 public:
  HostileService(const HostileScenario& scenario, TestServiceOptions options);
  ~HostileService();
  HostileService(const HostileService&) = delete;
  HostileService& operator=(const HostileService&) = delete;

  TestService& service() { return *service_; }
  void stop();

 private:
  /// A socket bound to a port of 127.0.0.1 but not listening: connections to the port
  /// are refused, and no one else can take it while the object lives.
  class RefusingPort {
   public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

   private:
    int fd_ = -1;
    int port_ = 0;
  };

  RefusingPort refusing_;
  std::unique_ptr<RawHttpServer> raw_;
  std::unique_ptr<TestService> service_;
};

}  // namespace com::quorvex::qvxsdk::test
