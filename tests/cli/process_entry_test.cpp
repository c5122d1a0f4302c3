// The real binary: arguments from the process, exit status and the two output streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/usage_text.h"
#include "tests/support/process_run.h"

namespace {

// Error lines as the console prints them: red, the text, two resets and a newline, so each case
// below states only its message.
std::string red(const std::string& text) {
  return "\x1b[31m" + text + "\x1b[0m\x1b[0m\n";
}

// Every case ends before any test starts. Help, version, rejected options and conflicting flags
// all print to standard output only and exit with status zero. The unknown-option case shows that
// several complaints are collected before the usage text is printed once.
TEST(ConsoleBinaryTest, EarlyEndsExitWithStatusZeroAndNothingOnStandardError) {
  const std::string usage = usageText() + "\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"--help"}, usage},
      {{"--version"}, "quorvex-cli v1.9\n"},
      {{"--bogus", "--server"},
       red("Unknown option: --bogus") + red("Error: --server requires a server ID") + usage},
      {{"--no-download", "--no-upload"},
       red("Error: Cannot exclude both download and upload tests")},
      {{"--json", "--debug"}, red("Error: Cannot use debug with json output")},
      // Bytes that are not UTF-8 arrive as U+FFFD.
      {{"gr\xfc\xdf"}, red("Unexpected argument: gr\xef\xbf\xbd\xef\xbf\xbd") + usage},
  };
  for (const auto& c : cases) {
    const ProcessResult result = runProcess(QVX_CLI_BINARY, c.arguments);
    EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.err, "") << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << ::testing::PrintToString(c.arguments);
  }
}

}  // namespace
