/*
 * Checks that printRed makes two writes: the text between the red colour code and two resets, then
 * a lone newline, also for empty text and text holding newlines.
 */
#include "cli/quorvex_console.h"

#include <gtest/gtest.h>

#include "tests/support/captured_output.h"

namespace {

TEST(ConsoleTest, PrintRedWrapsTheTextInColourCodesAndWritesTheNewlineSeparately) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Servers not found", "\x1b[31mServers not found\x1b[0m\x1b[0m"},
      {"", "\x1b[31m\x1b[0m\x1b[0m"},
      // Newlines in the text stay inside the colour codes.
      {"\nStopped (1100)", "\x1b[31m\nStopped (1100)\x1b[0m\x1b[0m"},
  };
  for (const auto& c : cases) {
    CapturedOutput output;
    QuorvexConsole().printRed(c.text);
    // Comparing the list of writes, not the joined text, shows that the newline is its own write.
    EXPECT_EQ(output.log.writes, (std::vector<std::string>{c.expected, "\n"})) << c.text;
  }
}

}  // namespace
