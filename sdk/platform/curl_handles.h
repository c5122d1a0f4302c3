// One RAII owner per libcurl handle type, plus the process-wide library initialisation.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace com::quorvex::qvxsdk {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* handle) const noexcept { curl_share_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

/// Initialises libcurl once per process (thread-safe; later calls do nothing).
void ensureCurlInitialised();

/// One part of a parsed address as libcurl gives it (`flags` as curl_url_get takes
/// them); empty when the address has no such part.
std::string urlPart(CURLU* url, CURLUPart part, unsigned int flags = 0);

}  // namespace com::quorvex::qvxsdk
