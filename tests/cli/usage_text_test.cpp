/*
 * Pins the help text that usageText returns. One test compares it with the expected copy byte for
 * byte. The other checks the layout rules by themselves: no tabs, no newline at the very end, 25
 * lines, a rule of 74 dashes, synopsis continuation lines indented 15 blanks, and every option
 * description starting at column 25.
 */
#include "cli/usage_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The expected text has no newline after its last line. In each option line, the option and its
// padding fill indexes 0 to 23, so the description starts at index 24. For example, "  -h, --help"
// is 12 characters, followed by 12 blanks.
const char* const USAGE =
    "usage: quorvex-cli [-h] [--list] [--json] [--debug] [--version]\n"
    "               [--no-download] [--no-upload] [--server SERVER]\n"
    "               [--host HOST] [--api-host HOST] [--api-key KEY]\n"
    "               [--servers-path PATH] [--result-path PATH]\n"
    "\n"
    "Command line interface for testing internet bandwidth using quorvex.net.\n"
    "--------------------------------------------------------------------------\n"
    "common arguments:\n"
    "  -h, --help            show this help message and exit\n"
    "  --list                Display a list of nearest servers\n"
    "  --json                Only show basic information in JSON format\n"
    "  --debug               Detailed debug output\n"
    "  --version             Show the version number and exit\n"
    "\n"
    "speedtest arguments:\n"
    "  --no-download         Do not perform download test\n"
    "  --no-upload           Do not perform upload test\n"
    "  --server SERVER       Specify a server ID to test against\n"
    "  --host HOST           Specify a server hostname to test against\n"
    "\n"
    "api arguments:\n"
    "  --api-host HOST       API host (default: api.quorvex.net)\n"
    "  --api-key KEY         API key\n"
    "  --servers-path PATH   Path to servers endpoint (default: v1/servers)\n"
    "  --result-path PATH    Path to result endpoint (default: v1/result)";

// getline drops each '\n' and adds no empty entry after a final newline, so the count equals the
// number of printed lines. A blank line in the middle still comes back as an empty string.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLineUsageTest, MatchesByteForByte) {
  EXPECT_EQ(usageText(), USAGE);
}

TEST(CommandLineUsageTest, HasTwentyFiveLinesAndAlignedDescriptions) {
  const std::string text = usageText();
  EXPECT_EQ(text.find('\t'), std::string::npos);
  // linesOf alone cannot see a trailing newline, because getline would give the same 25 lines with
  // or without it, so the last character is checked directly.
  EXPECT_NE(text.back(), '\n');
  const auto lines = linesOf(text);
  // The 25 lines are: 4 synopsis lines, a blank line, the title, the rule, then three sections (5,
  // 4 and 4 options) each led by a heading, with blank lines between the sections.
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[6], std::string(74, '-'));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(lines[i].find_first_not_of(' '), 15u) << lines[i];
  }
  for (const auto& line : lines) {
    if (!line.starts_with("  -")) continue;
    // Two blanks, the option, blanks up to column 24, the description from column 25.
    ASSERT_GT(line.size(), 24u) << line;
    EXPECT_EQ(line[23], ' ') << line;
    EXPECT_NE(line[24], ' ') << line;
  }
}

}  // namespace
