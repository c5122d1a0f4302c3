// The description machinery on a record declared outside the library, the way the
// console describes its own command-line record.
#include "sdk/records/record_description.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sdk/records/json.h"
#include "sdk/records/record.h"

namespace {

namespace qvx = com::quorvex::qvxsdk;

// A record outside the library, made usable by listing its fields in describe(). token is marked
// to be masked in the text form. Only retries is declared with a default, taken from its
// initialiser.
struct Options {
  bool verbose = false;
  std::optional<std::string> target;
  std::optional<std::string> token;
  int32_t retries = 3;

  // describe() is constexpr, so descriptionOf can hold the result as a compile-time constant,
  // which is what the static_assert on fieldCount needs.
  static constexpr auto describe() {
    using qvx::field;
    return qvx::recordDescription("Options", field("verbose", &Options::verbose),
                                  field("target", &Options::target),
                                  field("token", &Options::token).masked(),
                                  qvx::fieldWithDefault("retries", &Options::retries));
  }
  // Equality is taken from the description, field by field, instead of being written out member by
  // member.
  friend bool operator==(const Options& a, const Options& b) { return qvx::recordEquals(a, b); }
};

// Fields keep their declaration order, and the serial name is the type name prefixed with the
// library's namespace.
TEST(RecordDescriptionTest, DescribesFieldsInDeclarationOrder) {
  constexpr auto& description = qvx::descriptionOf<Options>;
  static_assert(description.fieldCount == 4);
  EXPECT_EQ(description.typeName, "Options");
  EXPECT_EQ(std::get<0>(description.fields).name, "verbose");
  EXPECT_FALSE(std::get<0>(description.fields).hasDefault);
  EXPECT_TRUE(std::get<2>(description.fields).secret);
  EXPECT_TRUE(std::get<3>(description.fields).hasDefault);
  EXPECT_EQ(qvx::serialNameOf<Options>(), "com.quorvex.qvxsdk.Options");
}

// An absent optional is written as null, while an empty text is written as nothing. The
// 17-character token shows only its last four characters.
TEST(RecordDescriptionTest, DerivesTextFormWithMaskedFields) {
  EXPECT_EQ(qvx::toText(Options{}), "Options(verbose=false, target=null, token=null, retries=3)");
  const Options options{true, "", "secret-token-1234", 0};
  EXPECT_EQ(qvx::toText(options), "Options(verbose=true, target=, token=****1234, retries=0)");
}

TEST(RecordDescriptionTest, DerivesEqualityFieldByField) {
  const Options base{true, "x", std::nullopt, 3};
  EXPECT_EQ(base, base);
  EXPECT_EQ(base, (Options{true, "x", std::nullopt, 3}));
  EXPECT_NE(base, (Options{false, "x", std::nullopt, 3}));
  // An absent target differs both from "x" and, in the next case, from an empty text.
  EXPECT_NE(base, (Options{true, std::nullopt, std::nullopt, 3}));  // absent only equals absent
  EXPECT_NE(base, (Options{true, "", std::nullopt, 3}));
  EXPECT_NE(base, (Options{true, "x", std::nullopt, 4}));
}

TEST(RecordDescriptionTest, DerivesHashFromTheFieldHashes) {
  // h = hash(verbose) = 1231; h = 31h + hash("x") = 38161 + 120 = 38281;
  // h = 31h + 0 (absent) = 1186711; h = 31h + 3 = 36788044.
  EXPECT_EQ(qvx::hashCode(Options{true, "x", std::nullopt, 3}), 36788044);
}

// Only retries is omitted when it equals its initialiser. Fields described with field() are always
// written, and absent ones appear as null.
TEST(RecordDescriptionTest, DefaultsComeFromTheMemberInitialisers) {
  EXPECT_EQ(qvx::encodeJson(Options{}, qvx::consoleJson),
            R"({"verbose":false,"target":null,"token":null})");
  EXPECT_EQ(qvx::encodeJson(Options{false, {}, {}, 5}, qvx::consoleJson),
            R"({"verbose":false,"target":null,"token":null,"retries":5})");
}

}  // namespace
