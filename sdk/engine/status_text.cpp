/*
 * Maps an HTTP status code to a reason phrase by binary search over a constant table sorted by
 * code, and joins the code and phrase into one text. The search relies on that order, which the
 * static_assert checks at compile time. Codes not in the table, including negative ones, get a
 * fixed fallback phrase.
 */
#include "sdk/engine/status_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace com::quorvex::qvxsdk {

namespace {

using Phrase = std::pair<int, std::string_view>;

// Sorted by code.
constexpr std::array<Phrase, 53> REASON_PHRASES{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "Switch Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
}};

// Fails the build if an entry is added out of order, which would otherwise make lower_bound miss
// codes without any error (std::is_sorted is constexpr since C++20).
static_assert(std::is_sorted(REASON_PHRASES.begin(), REASON_PHRASES.end(),
                             [](const Phrase& a, const Phrase& b) { return a.first < b.first; }));

}  // namespace

std::string_view reasonPhrase(int code) {
  // lower_bound yields the first entry whose code is not below `code`: for 418 that is {422,
  // "Unprocessable Entity"}, which the equality check below rejects.
  const auto found = std::lower_bound(REASON_PHRASES.begin(), REASON_PHRASES.end(), code,
                                      [](const Phrase& p, int c) { return p.first < c; });
  if (found == REASON_PHRASES.end() || found->first != code) return "Unknown Status Code";
  return found->second;
}

std::string statusText(int code) {
  // For example, 418 gives "418 Unknown Status Code".
  return std::to_string(code) + " " + std::string(reasonPhrase(code));
}

}  // namespace com::quorvex::qvxsdk
