// The measurement record posted to the service when a test ends. The engine keeps one
// instance per run and assigns its fields in place. Every field may be absent and has a
// default; the JSON writer leaves out a field that holds its default. The `*Details`
// fields hold list texts ("[1, 2]"), not lists. The debug forms mask `apiKey`; the JSON
// body for the service (httpJson) carries the real key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

// Every entry is fieldWithDefault, so each member's initialiser is the value the JSON writer
// omits. A freshly value-initialised session writes none of its fields, and each assignment brings
// in only the keys it moves off their default.
struct QuorvexSession {
  std::optional<std::string> startTime = std::string{};
  std::optional<std::string> serverID = std::string{};
  // masked() changes only the text form: a present key goes through maskApiKey, and an absent one
  // still prints null. Equality, hash and JSON use the real key.
  std::optional<std::string> apiKey = std::string{};
  std::optional<std::string> versionApp = std::string{};
  std::optional<std::string> platform = std::string{};
  std::optional<std::string> os = std::string{};
  std::optional<std::string> deviceID = std::string{};
  std::optional<std::string> deviceModel = std::string{};
  std::optional<std::string> deviceBrand = std::string{};
  std::optional<std::string> connectionType = std::string{};
  std::optional<std::string> hostname = std::string{};
  std::optional<std::string> ssid = std::string{};
  std::optional<std::string> bssid = std::string{};
  std::optional<std::string> hidden = std::string{};
  std::optional<std::string> speed = std::string{};
  std::optional<std::string> rssi = std::string{};
  std::optional<std::string> frequency = std::string{};
  std::optional<std::string> mobileType = std::string{};
  std::optional<std::string> mobileOperator = std::string{};
  std::optional<std::string> mobileMcc = std::string{};
  std::optional<std::string> mobileMnc = std::string{};
  std::optional<std::string> mobileAccess = std::string{};
  // locationGPS defaults to 0 and locationAccuracy to 1. Assigning 1 to locationAccuracy therefore
  // writes nothing, and a reader missing the key gets 1 back.
  std::optional<int32_t> locationGPS = 0;
  std::optional<int32_t> locationAccuracy = 1;
  std::optional<double> locationLatitude = 0.0;
  std::optional<double> locationLongitude = 0.0;
  std::optional<double> jitter = 0.0;
  // ping defaults to -1 rather than 0. A measured ping of 0 is written as "ping":0, while -1 is
  // omitted and read back as -1 when the key is missing.
  std::optional<int32_t> ping = -1;
  // The details fields are texts, so they compare by UTF-16 code units, not as numbers. "[1, 2]"
  // and "[1,2]" differ.
  std::optional<std::string> pingDetails = std::string{};
  std::optional<double> losses = 0.0;
  std::optional<std::string> lossesDetails = std::string{};
  std::optional<double> download = 0.0;
  std::optional<std::string> downloadDetails = std::string{};
  std::optional<double> upload = 0.0;
  std::optional<std::string> uploadDetails = std::string{};

  // Adding a member needs its entry here in declaration order. Without it the text form, equality,
  // hash and JSON all skip the member.
  static constexpr auto describe() {
    using S = QuorvexSession;
    return recordDescription(
        "QuorvexSession", fieldWithDefault("startTime", &S::startTime),
        fieldWithDefault("serverID", &S::serverID), fieldWithDefault("apiKey", &S::apiKey).masked(),
        fieldWithDefault("versionApp", &S::versionApp), fieldWithDefault("platform", &S::platform),
        fieldWithDefault("os", &S::os), fieldWithDefault("deviceID", &S::deviceID),
        fieldWithDefault("deviceModel", &S::deviceModel),
        fieldWithDefault("deviceBrand", &S::deviceBrand),
        fieldWithDefault("connectionType", &S::connectionType),
        fieldWithDefault("hostname", &S::hostname), fieldWithDefault("ssid", &S::ssid),
        fieldWithDefault("bssid", &S::bssid), fieldWithDefault("hidden", &S::hidden),
        fieldWithDefault("speed", &S::speed), fieldWithDefault("rssi", &S::rssi),
        fieldWithDefault("frequency", &S::frequency),
        fieldWithDefault("mobileType", &S::mobileType),
        fieldWithDefault("mobileOperator", &S::mobileOperator),
        fieldWithDefault("mobileMcc", &S::mobileMcc), fieldWithDefault("mobileMnc", &S::mobileMnc),
        fieldWithDefault("mobileAccess", &S::mobileAccess),
        fieldWithDefault("locationGPS", &S::locationGPS),
        fieldWithDefault("locationAccuracy", &S::locationAccuracy),
        fieldWithDefault("locationLatitude", &S::locationLatitude),
        fieldWithDefault("locationLongitude", &S::locationLongitude),
        fieldWithDefault("jitter", &S::jitter), fieldWithDefault("ping", &S::ping),
        fieldWithDefault("pingDetails", &S::pingDetails), fieldWithDefault("losses", &S::losses),
        fieldWithDefault("lossesDetails", &S::lossesDetails),
        fieldWithDefault("download", &S::download),
        fieldWithDefault("downloadDetails", &S::downloadDetails),
        fieldWithDefault("upload", &S::upload),
        fieldWithDefault("uploadDetails", &S::uploadDetails));
  }
  // Doubles such as jitter and download compare by bit pattern, so every NaN equals every other
  // NaN, while 0.0 differs from -0.0.
  friend bool operator==(const QuorvexSession& a, const QuorvexSession& b) {
    return recordEquals(a, b);
  }
};

}  // namespace com::quorvex::qvxsdk
