#include "sdk/platform/redirect_target.h"

#include "sdk/platform/curl_handles.h"

namespace com::quorvex::qvxsdk {

std::optional<std::string> redirectTarget(const std::string& base, const std::string& location) {
  ensureCurlInitialised();
  const CurlUrl parsed(curl_url());
  if (!parsed) return std::nullopt;
  if (curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // The flags of libcurl's own following (lib/transfer.c, Curl_follow): a relative
  // location resolves against the address set above.
  if (curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string target = urlPart(parsed.get(), CURLUPART_URL);
  if (target.empty()) return std::nullopt;
  return target;
}

}  // namespace com::quorvex::qvxsdk
