#include "sdk/platform/curl_handles.h"

#include <mutex>

namespace com::quorvex::qvxsdk {

void ensureCurlInitialised() {
  static std::once_flag once;
  // Never cleaned up: the I/O threads that use the library live until the process ends.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace com::quorvex::qvxsdk
