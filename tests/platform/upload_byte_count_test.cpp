#include "sdk/platform/upload_byte_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace com::quorvex::qvxsdk {
namespace {

constexpr int64_t BODY = 10'000;
constexpr std::optional<int64_t> NONE = std::nullopt;

TEST(UploadByteCount, CountsWhatTheServerAcknowledgedOfTheBody) {
  // Positions in the connection's stream. A fresh connection: the SYN is acknowledged
  // byte 1, the head takes 200 bytes, the body starts at 201. A kept one: the previous
  // upload's bytes end at 20'000, its count stopped at 19'000; the head takes 200 bytes.
  const auto fresh = [](UploadByteCount& count) {
    count.beginRequest(1, NONE);
    count.acknowledged(1);
    count.beginBody(201);
  };
  const auto kept = [](UploadByteCount& count) {
    count.beginRequest(20'000, 19'000);
    count.acknowledged(19'000);
    count.beginBody(20'200);
  };
  struct Case {
    const char* what;
    std::function<void(UploadByteCount&)> steps;
    int64_t count;
    std::optional<int64_t> countedUpTo;
  };
  const Case cases[] = {
      {"the head alone is not the body",
       [&](UploadByteCount& c) {
         fresh(c);
         c.setBodyTaken(BODY);
         c.acknowledged(201);
       },
       0, 201},
      {"part of the body",
       [&](UploadByteCount& c) {
         fresh(c);
         c.setBodyTaken(BODY);
         c.acknowledged(4'201);
       },
       4'000, 4'201},
      {"a reading that goes back changes nothing",
       [&](UploadByteCount& c) {
         fresh(c);
         c.setBodyTaken(BODY);
         c.acknowledged(4'201);
         c.acknowledged(3'000);
       },
       4'000, 4'201},
      // TLS: the acknowledged bytes are ciphertext, a little more than the body's bytes.
      {"TLS overshoot: never more than the body",
       [&](UploadByteCount& c) {
         fresh(c);
         c.setBodyTaken(BODY);
         c.acknowledged(201 + BODY + 25);
       },
       BODY, 201 + BODY + 25},
      {"TLS overshoot: never more than libcurl has taken",
       [&](UploadByteCount& c) {
         fresh(c);
         c.setBodyTaken(4'000);
         c.acknowledged(4'211);
       },
       4'000, 4'211},
      // The previous upload's last 1'000 bytes were acknowledged after its response.
      {"carried from the previous upload, before its own body",
       [&](UploadByteCount& c) {
         kept(c);
         c.setBodyTaken(BODY);
         c.acknowledged(19'600);
       },
       600, 19'600},
      {"carried, then its own head left out, then its body",
       [&](UploadByteCount& c) {
         kept(c);
         c.setBodyTaken(BODY);
         c.acknowledged(20'200 + 3'000);
       },
       1'000 + 3'000, 23'200},
      {"carried plus the whole body",
       [&](UploadByteCount& c) {
         kept(c);
         c.setBodyTaken(BODY);
         c.acknowledged(20'200 + BODY + 25);
       },
       1'000 + BODY, 30'225},
      {"nothing carried where nothing was counted before",
       [&](UploadByteCount& c) {
         c.beginRequest(20'000, NONE);
         c.acknowledged(19'000);
         c.beginBody(20'200);
         c.setBodyTaken(BODY);
         c.acknowledged(23'200);
       },
       3'000, 23'200},
      // The request's start is a lower bound: a previous count that stopped past it
      // carries nothing (and never a negative amount).
      {"a previous count past the request's start",
       [&](UploadByteCount& c) {
         c.beginRequest(20'000, 20'050);
         c.beginBody(20'200);
         c.setBodyTaken(BODY);
         c.acknowledged(20'100);
       },
       0, 20'100},
      // An ACK during the reading at the body's start: its upper bound lies past the true
      // start, so the count comes out low, never high.
      {"the body's start read high leaves bytes out",
       [&](UploadByteCount& c) {
         c.beginRequest(20'000, 19'000);
         c.acknowledged(19'000);
         c.beginBody(20'200 + 500);
         c.setBodyTaken(BODY);
         c.acknowledged(20'200 + 3'000);
       },
       1'000 + 2'500, 23'200},
      {"only the first start of the body counts",
       [&](UploadByteCount& c) {
         fresh(c);
         c.beginBody(5'000);
         c.setBodyTaken(BODY);
         c.acknowledged(4'201);
       },
       4'000, 4'201},
      // libcurl sends the request again on a fresh connection: the count starts over.
      {"a new connection starts the count over",
       [&](UploadByteCount& c) {
         kept(c);
         c.setBodyTaken(BODY);
         c.acknowledged(23'200);
         c.setBodyTaken(0);
         fresh(c);
         c.setBodyTaken(BODY);
         c.acknowledged(1'201);
       },
       1'000, 1'201},
      // Without TCP's count: the bytes handed to the socket, within the body.
      {"fallback: no reading at all",
       [](UploadByteCount& c) {
         c.beginRequest(NONE, NONE);
         c.beginBody(NONE);
         c.setBodyTaken(BODY);
         c.setHandedToSocket(7'000);
       },
       7'000, NONE},
      {"fallback: no reading at the body's start",
       [](UploadByteCount& c) {
         c.beginRequest(1, NONE);
         c.acknowledged(1);
         c.beginBody(NONE);
         c.setBodyTaken(BODY);
         c.setHandedToSocket(7'000);
         c.acknowledged(9'000);
       },
       7'000, NONE},
      {"fallback: no acknowledged count",
       [](UploadByteCount& c) {
         c.beginRequest(1, NONE);
         c.beginBody(201);
         c.setBodyTaken(BODY);
         c.setHandedToSocket(7'000);
       },
       7'000, NONE},
      {"fallback: never more than the body",
       [](UploadByteCount& c) {
         c.beginRequest(NONE, NONE);
         c.beginBody(NONE);
         c.setHandedToSocket(BODY + 1);
       },
       BODY, NONE},
      {"fallback: before the body's start",
       [](UploadByteCount& c) {
         c.beginRequest(1, NONE);
         c.acknowledged(1);
       },
       0, NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UploadByteCount count(BODY);
    c.steps(count);
    EXPECT_EQ(count.count(), c.count);
    EXPECT_EQ(count.countedUpTo(), c.countedUpTo);
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
