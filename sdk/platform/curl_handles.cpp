#include "sdk/platform/curl_handles.h"

#include <mutex>

namespace com::quorvex::qvxsdk {

void ensureCurlInitialised() {
  static std::once_flag once;
  // Never cleaned up: the I/O threads that use the library live until the process ends.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return {};
  const CurlText owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace com::quorvex::qvxsdk
