// The device-info task: describes the device in the record, then follows
// connection-type changes for the rest of the test.
#include "sdk/engine/debug_line.h"
#include "sdk/engine/quorvex.h"
#include "sdk/platform/process_info.h"
#include "sdk/records/native_platform.h"
#include "sdk/records/text_form.h"

namespace com::quorvex::qvxsdk {
namespace {

NativePlatform describeDevice() {
#ifdef __APPLE__
  return NativePlatform("native", "MacOS " + osVersionText(), hostName(), "apple", "", "4g");
#else
  // Elsewhere the system's own description; maker and model are "" when not exposed.
  return NativePlatform("native", osVersionText(), hostName(), deviceMaker(), deviceModel(), "4g");
#endif
}

void writeDevice(QuorvexSession& record, const std::string& version, const Platform& device) {
  record.versionApp = version;
  record.platform = device.platform();
  record.os = device.name();
  record.deviceID = device.id();
  record.deviceBrand = device.brand();
  record.deviceModel = device.model();
  record.connectionType = device.connectionType();
}

/// Writes every non-empty connection type it is handed into the record.
struct ConnectionTypeFollower {
  QuorvexSession* record;

  asio::awaitable<void> operator()(std::string connectionType) const {
    if (!connectionType.empty()) record->connectionType = std::move(connectionType);
    co_return;
  }
};

}  // namespace

asio::awaitable<void> Quorvex::getDeviceInfo() {
  const NativePlatform device = describeDevice();
  QuorvexSession& record = session;
  writeDevice(record, version, device);
  if (debug) debugLine("-- getDeviceInfo || session: " + toText(record));
  const auto updates = connectionTypeUpdates;
  ConnectionTypeFollower follower{&record};
  co_await updates->subscribe(follower);
}

}  // namespace com::quorvex::qvxsdk
