// The status text of error 2200: the code and the phrase from the client's own table.
#include "sdk/engine/status_text.h"

#include <gtest/gtest.h>

namespace com::quorvex::qvxsdk {
namespace {

TEST(StatusText, ListedCodesTakeTheirPhrase) {
  const std::pair<int, const char*> cases[] = {
      {100, "100 Continue"},
      {200, "200 OK"},
      {203, "203 Non-Authoritative Information"},
      {204, "204 No Content"},
      {306, "306 Switch Proxy"},  // kept in the table though no longer in use
      {404, "404 Not Found"},
      {413, "413 Payload Too Large"},
      {414, "414 Request-URI Too Long"},
      {416, "416 Requested Range Not Satisfiable"},
      {425, "425 Too Early"},
      {431, "431 Request Header Fields Too Large"},
      {505, "505 HTTP Version Not Supported"},
      {507, "507 Insufficient Storage"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(statusText(code), text);
}

TEST(StatusText, UnlistedCodesAreUnknown) {
  // Neighbours of listed codes and codes other tables know (418, 451, 508, 511).
  for (const int code : {0, 103, 199, 208, 226, 309, 418, 421, 428, 451, 508, 511, 599, 1000, -1}) {
    EXPECT_EQ(statusText(code), std::to_string(code) + " Unknown Status Code");
  }
}

TEST(StatusText, TableHoldsFiftyThreeCodes) {
  int known = 0;
  for (int code = 0; code < 1000; ++code) {
    if (reasonPhrase(code) != "Unknown Status Code") ++known;
  }
  EXPECT_EQ(known, 53);
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
