#include "cli/quorvex_console.h"

#include <gtest/gtest.h>

#include "sdk/records/text_form.h"
#include "tests/cli/captured_output.h"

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
    EXPECT_EQ(output.log.writes, (std::vector<std::string>{c.expected, "\n"})) << c.text;
  }
}

TEST(ConsoleTest, ConfigTextFormListsTheFieldsInOrderWithTheKeyMasked) {
  QuorvexConsole::Config config;
  EXPECT_EQ(com::quorvex::qvxsdk::toText(config),
            "Config(help=false, list=false, json=false, debug=false, version=false, "
            "noDownload=false, noUpload=false, server=null, host=null, apiHost=null, "
            "apiKey=null, serversPath=null, resultPath=null, error=false)");
  config.list = true;
  config.server = "";
  config.apiKey = "0123456789abcdef";
  config.error = true;
  EXPECT_EQ(com::quorvex::qvxsdk::toText(config),
            "Config(help=false, list=true, json=false, debug=false, version=false, "
            "noDownload=false, noUpload=false, server=, host=null, apiHost=null, "
            "apiKey=****cdef, serversPath=null, resultPath=null, error=true)");
}

TEST(ConsoleTest, ConfigsAreEqualFieldByField) {
  QuorvexConsole::Config a;
  QuorvexConsole::Config b;
  EXPECT_EQ(a, b);
  EXPECT_EQ(com::quorvex::qvxsdk::hashCode(a), com::quorvex::qvxsdk::hashCode(b));
  b.server = "";  // an empty text differs from an absent one
  EXPECT_FALSE(a == b);
  a.server = "";
  EXPECT_EQ(a, b);
  b.noUpload = true;
  EXPECT_FALSE(a == b);
  EXPECT_NE(com::quorvex::qvxsdk::hashCode(a), com::quorvex::qvxsdk::hashCode(b));
}

}  // namespace
