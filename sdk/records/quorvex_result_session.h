// The service's stored copy of one finished test, as the result upload returns it. Every
// field may be absent (JSON null); the two sample lists are required keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

// Every member starts from a value, so defaultRecord gives "" or 0 for each, and a key missing
// from the JSON reads as that value. Only a JSON null leaves a field absent.
struct QuorvexResultSession {
  std::optional<std::string> TestID = std::string{};
  std::optional<std::string> ClientIP = std::string{};
  std::optional<std::string> Provider = std::string{};
  std::optional<std::string> ConnectionType = std::string{};
  std::optional<std::string> LocationType = std::string{};
  // LocationLat and LocationLng default to 0.0, so a missing key and a real coordinate of 0.0 read
  // the same way.
  std::optional<double> LocationLat = 0.0;
  std::optional<double> LocationLng = 0.0;
  std::optional<std::string> LocationCountry = std::string{};
  std::optional<std::string> LocationAAL1 = std::string{};
  std::optional<std::string> LocationAAL2 = std::string{};
  std::optional<std::string> LocationLocality = std::string{};
  std::optional<int32_t> Ping = 0;
  std::optional<double> Jitter = 0.0;
  std::optional<double> Losses = 0.0;
  std::optional<double> Download = 0.0;
  // DownloadDetails uses field(), so the key is required when read and always written. Its
  // initialiser only fills a value-initialised record; UploadDetails works the same way.
  std::optional<std::vector<double>> DownloadDetails = std::vector<double>{};
  std::optional<double> Upload = 0.0;
  std::optional<std::vector<double>> UploadDetails = std::vector<double>{};

  static constexpr auto describe() {
    using S = QuorvexResultSession;
    // The entries follow declaration order, and that order drives the text form and the hash fold
    // h = 31h + hash(fi). Reordering them changes hashCode for the same values.
    return recordDescription(
        "QuorvexResultSession", fieldWithDefault("TestID", &S::TestID),
        fieldWithDefault("ClientIP", &S::ClientIP), fieldWithDefault("Provider", &S::Provider),
        fieldWithDefault("ConnectionType", &S::ConnectionType),
        fieldWithDefault("LocationType", &S::LocationType),
        fieldWithDefault("LocationLat", &S::LocationLat),
        fieldWithDefault("LocationLng", &S::LocationLng),
        fieldWithDefault("LocationCountry", &S::LocationCountry),
        fieldWithDefault("LocationAAL1", &S::LocationAAL1),
        fieldWithDefault("LocationAAL2", &S::LocationAAL2),
        fieldWithDefault("LocationLocality", &S::LocationLocality),
        fieldWithDefault("Ping", &S::Ping), fieldWithDefault("Jitter", &S::Jitter),
        fieldWithDefault("Losses", &S::Losses), fieldWithDefault("Download", &S::Download),
        field("DownloadDetails", &S::DownloadDetails), fieldWithDefault("Upload", &S::Upload),
        field("UploadDetails", &S::UploadDetails));
  }
  // Download, Upload and the other doubles compare by their bit pattern, so 0.0 and -0.0 differ.
  // An absent field equals only an absent field.
  friend bool operator==(const QuorvexResultSession& a, const QuorvexResultSession& b) {
    return recordEquals(a, b);
  }
};

}  // namespace com::quorvex::qvxsdk
