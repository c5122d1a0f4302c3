// Hash values computed by hand from the rules: texts over UTF-16 code units
// (s[0]*31^(n-1) + ...), an integer is itself, a double is bits ^ (bits >>> 32) (low 32
// bits, NaN as 0x7ff8000000000000), booleans 1231/1237, lists start at 1 with h = 31h + e,
// absent 0, records h = hash(f1) then h = 31h + hash(fi); all in wrapping 32-bit arithmetic.
#include "sdk/records/record_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sdk/records/pings_result.h"
#include "sdk/records/quorvex_error.h"
#include "sdk/records/quorvex_server.h"
#include "sdk/records/result_result.h"
#include "sdk/records/servers_result.h"
#include "sdk/records/speedtest_state.h"

namespace com::quorvex::qvxsdk {
namespace {

TEST(RecordsHashTest, ValuesFollowTheRules) {
  EXPECT_EQ(hashCode(std::string("ab")), 3105);  // 97*31 + 98
  EXPECT_EQ(hashCode(int32_t{-7}), -7);
  EXPECT_EQ(hashCode(1.5), 1073217536);  // 0x3FF80000 ^ 0
  EXPECT_EQ(hashCode(0.0), 0);
  EXPECT_EQ(hashCode(-0.0), std::numeric_limits<int32_t>::min());  // 0x80000000
  EXPECT_EQ(hashCode(std::nan("")), 2146959360);                   // 0x7ff80000
  EXPECT_EQ(hashCode(-std::nan("")), 2146959360);                  // every NaN alike
  EXPECT_EQ(hashCode(true), 1231);
  EXPECT_EQ(hashCode(false), 1237);
  EXPECT_EQ(hashCode(std::optional<std::string>{}), 0);
  EXPECT_EQ(hashCode(std::vector<int32_t>{}), 1);
  EXPECT_EQ(hashCode(std::vector<int32_t>{1, 2}), 994);  // (31 + 1)*31 + 2
}

TEST(RecordsHashTest, RecordsCombineTheirFieldsInOrder) {
  // "7"=55; 31*55+'A'(65)=1770; 31*1770+'B'(66)=54936; 31*54936+'h'(104)=1703120;
  // 31*1703120+'g'(103)=52796823; 31*52796823+'u'(117)=1636701630.
  const QuorvexServer server{"7", "A", "B", "h", "g", "u"};
  EXPECT_EQ(hashCode(server), 1636701630);
  // A record of one field hashes as that field: the list [server] is 31 + hash(server).
  EXPECT_EQ(hashCode(ServersResultData{{server}}), 31 + 1636701630);

  // 7; 31*7 + hash("ab")=3105 -> 3322; 31*3322 + 0 (absent) -> 102982.
  EXPECT_EQ(hashCode(QuorvexError{7, "ab", std::nullopt}), 102982);

  // Absent session and empty name: 0, then 31*0 + 0.
  EXPECT_EQ(hashCode(ResultResultData{std::nullopt, std::string{}}), 0);

  // 5; pings [1, -1]: (31+1)*31 - 1 = 991 -> 31*5 + 991 = 1146;
  // jitter 0.5 = 0x3FE00000 = 1071644672 -> 31*1146 + 1071644672 = 1071680198.
  EXPECT_EQ(hashCode(PingsResult{5, {1, -1}, 0.5}), 1071680198);
}

TEST(RecordsHashTest, ArithmeticWrapsAt32Bits) {
  // 31*2147483647 + 1 wraps to 2147483618; 31*2147483618 wraps to 2147482718;
  // + 0x80000000 (-0.0) wraps to -930.
  EXPECT_EQ(hashCode(PingsResult{std::numeric_limits<int32_t>::max(), {}, -0.0}), -930);
}

TEST(RecordsHashTest, EqualRecordsHashAlike) {
  SpeedtestState a;
  SpeedtestState b;
  b.downloadDetails = std::make_shared<std::vector<double>>();  // another, equal, list
  ASSERT_EQ(a, b);
  EXPECT_EQ(hashCode(a), hashCode(b));
  a.jitter = std::nan("1");
  b.jitter = -std::nan("2");
  ASSERT_EQ(a, b);  // every NaN one pattern
  EXPECT_EQ(hashCode(a), hashCode(b));
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
