/*
 * Asks libcurl's URL parser for an address's scheme, host and port and lowers each, so the origin
 * is read the same way the HTTP client reads the address. The length limit is checked before any
 * parsing.
 */
#include "sdk/platform/url_origin.h"

#include <algorithm>
#include <cctype>

#include "sdk/platform/curl_handles.h"

namespace com::quorvex::qvxsdk {
namespace {

std::string lowerPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  std::string value = urlPart(url, part, flags);
  // tolower takes each byte as unsigned char, so a byte above 0x7F is never passed as a negative
  // value.
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return value;
}

}  // namespace

std::optional<UrlOrigin> urlOrigin(std::string_view url) {
  if (url.size() > MAX_URL_LENGTH) return std::nullopt;
  ensureCurlInitialised();
  const CurlUrl parsed(curl_url());
  if (!parsed) return std::nullopt;
  const std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string scheme = lowerPart(parsed.get(), CURLUPART_SCHEME);
  std::string host = lowerPart(parsed.get(), CURLUPART_HOST);
  std::string port = lowerPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (scheme.empty() || host.empty() || port.empty()) return std::nullopt;
  return UrlOrigin{std::move(scheme), std::move(host), std::move(port)};
}

}  // namespace com::quorvex::qvxsdk
