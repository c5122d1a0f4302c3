// The console's main up to the event loop: the early ends and the engine's settings.
#include "cli/console_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/engine_configuration.h"
#include "cli/usage_text.h"
#include "sdk/engine/quorvex.h"
#include "sdk/records/quorvex_session.h"
#include "tests/support/captured_output.h"

namespace {

namespace qvx = com::quorvex::qvxsdk;

// The same colour wrapping as the console's red output, newline included.
std::string red(const std::string& text) {
  return "\x1b[31m" + text + "\x1b[0m\x1b[0m\n";
}

// cli::main stops at the first early end that applies. Help or a scan fault prints usage after any
// red fault lines; otherwise --version prints the version; then excluding both tests is an error;
// then debug with json. Each later case shows an earlier check masking a later one, e.g. "--json
// --bogus" prints only the unknown-option line and the usage.
TEST(ConsoleMainTest, EarlyEndsApplyInTheirOrderWithPlainTexts) {
  const std::string usage = usageText() + "\n";
  const std::string version = "quorvex-cli v1.9\n";
  const std::string bothExcluded = red("Error: Cannot exclude both download and upload tests");
  const std::string debugWithJson = red("Error: Cannot use debug with json output");
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"-h"}, usage},
      {{"--help", "--version", "--no-download", "--no-upload", "--json", "--debug"}, usage},
      {{"--json", "--bogus"}, red("Unknown option: --bogus") + usage},
      {{"foo", "--version"}, red("Unexpected argument: foo") + usage},
      {{"--server"}, red("Error: --server requires a server ID") + usage},
      {{"--version", "--host"}, red("Error: --host requires a hostname to test against") + usage},
      {{"--version"}, version},
      {{"--json", "--version"}, version},
      {{"--version", "--no-download", "--no-upload"}, version},
      {{"--no-download", "--no-upload"}, bothExcluded},
      {{"--list", "--no-upload", "--no-download"}, bothExcluded},
      {{"--no-download", "--no-upload", "--json", "--debug"}, bothExcluded},
      {{"--json", "--debug"}, debugWithJson},
      {{"--list", "--debug", "--json", "--no-upload"}, debugWithJson},
  };
  // A fresh capture per case, so each output holds only that run's text.
  for (const auto& c : cases) {
    CapturedOutput output;
    cli::main(c.arguments);
    EXPECT_EQ(output.text(), c.output) << ::testing::PrintToString(c.arguments);
  }
}

// Scans quietly: any red lines go to a capture that is then dropped.
QuorvexConsole::Config scan(const std::vector<std::string>& arguments) {
  CapturedOutput quiet;
  return scanArguments(arguments, QuorvexConsole());
}

// With no arguments the engine gets an empty key, the default host and paths, cleared flags, an
// empty session and version "1.9".
TEST(CommandLineConfigurationTest, AbsentTextsGetTheirDefaults) {
  qvx::Quorvex engine;
  configureEngine(engine, scan({}));
  EXPECT_EQ(engine.apiKey, "");
  EXPECT_EQ(engine.hostName, "api.quorvex.net");
  EXPECT_EQ(engine.serversPath, "v1/servers");
  EXPECT_EQ(engine.resultPath, "v1/result");
  EXPECT_FALSE(engine.noDownload);
  EXPECT_FALSE(engine.noUpload);
  EXPECT_FALSE(engine.debug);
  EXPECT_EQ(engine.session, qvx::QuorvexSession{});
  EXPECT_EQ(engine.version, "1.9");
}

// A value given as empty still replaces the default: "--api-host ''" leaves hostName empty while
// the paths keep their defaults.
TEST(CommandLineConfigurationTest, GivenValuesAreWrittenAsTheyAreEvenWhenEmpty) {
  struct Case {
    std::vector<std::string> arguments;
    std::string apiKey, hostName, serversPath, resultPath;
  } cases[] = {
      {{"--api-key", "k", "--api-host", "api.test:8443", "--servers-path", "s/p", "--result-path",
        "r/p"},
       "k",
       "api.test:8443",
       "s/p",
       "r/p"},
      {{"--api-host", ""}, "", "", "v1/servers", "v1/result"},
      {{"--api-key", "", "--servers-path", "", "--result-path", ""}, "", "api.quorvex.net", "", ""},
  };
  for (const auto& c : cases) {
    qvx::Quorvex engine;
    configureEngine(engine, scan(c.arguments));
    EXPECT_EQ(engine.apiKey, c.apiKey);
    EXPECT_EQ(engine.hostName, c.hostName);
    EXPECT_EQ(engine.serversPath, c.serversPath);
    EXPECT_EQ(engine.resultPath, c.resultPath);
  }
}

// Only the download, upload and debug flags reach the engine; --json and --list leave all three
// false.
TEST(CommandLineConfigurationTest, FlagsAreCopied) {
  struct Case {
    std::vector<std::string> arguments;
    bool noDownload, noUpload, debug;
  } cases[] = {
      {{"--no-download"}, true, false, false},
      {{"--no-upload", "--debug"}, false, true, true},
      {{"--json", "--list"}, false, false, false},
  };
  for (const auto& c : cases) {
    qvx::Quorvex engine;
    configureEngine(engine, scan(c.arguments));
    EXPECT_EQ(engine.noDownload, c.noDownload);
    EXPECT_EQ(engine.noUpload, c.noUpload);
    EXPECT_EQ(engine.debug, c.debug);
  }
}

// The config line lists key, host and paths. The key keeps only its last four characters behind
// four asterisks, a five-character key like "short" shows as "****" alone, and an empty key shows
// as nothing.
TEST(CommandLineConfigurationTest, ConfigurationLineShowsTheSettingsWithTheKeyMasked) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{},
       "-- config || apiKey: , hostName: api.quorvex.net, serversPath: v1/servers, "
       "resultPath: v1/result"},
      {{"--api-key", "0123456789abcdef", "--api-host", "h", "--servers-path", "s", "--result-path",
        "r"},
       "-- config || apiKey: ****cdef, hostName: h, serversPath: s, resultPath: r"},
      {{"--api-key", "short"},
       "-- config || apiKey: ****, hostName: api.quorvex.net, serversPath: v1/servers, "
       "resultPath: v1/result"},
  };
  for (const auto& c : cases) {
    qvx::Quorvex engine;
    configureEngine(engine, scan(c.arguments));
    EXPECT_EQ(configurationLine(engine), c.line);
  }
}

}  // namespace
