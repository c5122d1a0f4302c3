// The service's answer to the result upload.
#pragma once

#include <optional>
#include <string>

#include "sdk/records/quorvex_result_session.h"
#include "sdk/records/record.h"

namespace com::quorvex::qvxsdk {

struct ResultResultData {
  std::optional<QuorvexResultSession> session;      ///< the stored result
  std::optional<std::string> name = std::string{};  ///< details of a refused upload

  static constexpr auto describe() {
    return recordDescription("ResultResultData",
                             fieldWithDefault("session", &ResultResultData::session),
                             fieldWithDefault("name", &ResultResultData::name));
  }
  friend bool operator==(const ResultResultData& a, const ResultResultData& b) {
    return recordEquals(a, b);
  }
};

struct ResultResult {
  std::string success;  ///< successful only when exactly "true"
  ResultResultData data;

  static constexpr auto describe() {
    return recordDescription("ResultResult", field("success", &ResultResult::success),
                             field("data", &ResultResult::data));
  }
  friend bool operator==(const ResultResult& a, const ResultResult& b) {
    return recordEquals(a, b);
  }
};

}  // namespace com::quorvex::qvxsdk
