/*
 * Checks how scanArguments turns an argument list into a QuorvexConsole::Config, and also checks
 * isJsonOnly and the Config's text form, equality and hash. Each scan case holds an argument list,
 * a function that applies the expected changes to a default Config, and the exact console output.
 * CapturedOutput collects that output while the scan runs, and checkScan compares both the Config
 * and the output. Error lines are built with red(), the colour-wrapped form the console writes.
 * The cases cover flags, value options, missing values, unknown options and stray arguments, with
 * combinations showing that the scan keeps going and reports faults in argument order.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sdk/records/text_form.h"
#include "tests/support/captured_output.h"

// Lets gtest print a Config through its text form, so a failed EXPECT_EQ on two Configs shows both
// field by field.
void PrintTo(const QuorvexConsole::Config& config, std::ostream* out) {
  *out << com::quorvex::qvxsdk::toText(config);
}

namespace {

using Config = QuorvexConsole::Config;

// The console's red line as captured: colour start, text, two resets, then the newline; red("x")
// is "\x1b[31mx\x1b[0m\x1b[0m\n".
std::string red(const std::string& text) {
  return "\x1b[31m" + text + "\x1b[0m\x1b[0m\n";
}

// One scan: a label for failure messages, the arguments, the expected edits to a default Config
// (null for none) and the whole expected output.
struct ScanCase {
  const char* what;
  std::vector<std::string> arguments;
  std::function<void(Config&)> expect;  // changes from the initial Config
  std::string output;                   // the red lines, in argument order
};

// The capture starts before the scan so that every line scanArguments prints is collected.
void checkScan(const ScanCase& c) {
  CapturedOutput output;
  const Config config = scanArguments(c.arguments, QuorvexConsole());
  Config expected;
  // A null expect leaves the default Config as the expectation, as in the "nothing" case.
  if (c.expect) c.expect(expected);
  EXPECT_EQ(config, expected) << c.what;
  EXPECT_EQ(output.text(), c.output) << c.what;
}

// Each flag sets only its own field and prints nothing; the last two cases show that neither order
// nor repetition matters.
TEST(CommandLineTest, FlagsSetTheirFieldsWithoutOutput) {
  const ScanCase cases[] = {
      {"nothing", {}, nullptr, ""},
      {"short help", {"-h"}, [](Config& c) { c.help = true; }, ""},
      {"long help", {"--help"}, [](Config& c) { c.help = true; }, ""},
      {"list", {"--list"}, [](Config& c) { c.list = true; }, ""},
      {"json", {"--json"}, [](Config& c) { c.json = true; }, ""},
      {"debug", {"--debug"}, [](Config& c) { c.debug = true; }, ""},
      {"version", {"--version"}, [](Config& c) { c.version = true; }, ""},
      {"no download", {"--no-download"}, [](Config& c) { c.noDownload = true; }, ""},
      {"no upload", {"--no-upload"}, [](Config& c) { c.noUpload = true; }, ""},
      {"all flags",
       {"--no-upload", "--list", "--json", "--debug", "--version", "--no-download", "-h"},
       [](Config& c) {
         c.help = c.list = c.json = c.debug = c.version = c.noDownload = c.noUpload = true;
       },
       ""},
      {"a flag given twice stays set", {"--list", "--list"}, [](Config& c) { c.list = true; }, ""},
  };
  for (const auto& c : cases) checkScan(c);
}

// A value option takes the next argument unchecked, even an empty one or one that looks like an
// option; "--host --api-key --list" sets host to "--api-key" and then reads --list as a flag.
TEST(CommandLineTest, ValueOptionsTakeTheNextArgumentWhateverItIs) {
  const ScanCase cases[] = {
      {"server", {"--server", "42"}, [](Config& c) { c.server = "42"; }, ""},
      {"host", {"--host", "a.example"}, [](Config& c) { c.host = "a.example"; }, ""},
      {"api host", {"--api-host", "api.test"}, [](Config& c) { c.apiHost = "api.test"; }, ""},
      {"api key", {"--api-key", "k"}, [](Config& c) { c.apiKey = "k"; }, ""},
      {"servers path", {"--servers-path", "s"}, [](Config& c) { c.serversPath = "s"; }, ""},
      {"result path", {"--result-path", "r"}, [](Config& c) { c.resultPath = "r"; }, ""},
      {"an option as the value",
       {"--server", "--json"},
       [](Config& c) { c.server = "--json"; },
       ""},
      {"an empty value", {"--api-host", ""}, [](Config& c) { c.apiHost = ""; }, ""},
      {"a value option as the value",
       {"--host", "--api-key", "--list"},
       [](Config& c) {
         c.host = "--api-key";
         c.list = true;
       },
       ""},
      {"the later value wins",
       {"--server", "1", "--list", "--server", "2"},
       [](Config& c) {
         // The second --server overwrites the first, and the --list between them is still read.
         c.server = "2";
         c.list = true;
       },
       ""},
      {"all value options",
       {"--server", "1", "--host", "h", "--api-host", "a", "--api-key", "k", "--servers-path", "sp",
        "--result-path", "rp"},
       [](Config& c) {
         c.server = "1";
         c.host = "h";
         c.apiHost = "a";
         c.apiKey = "k";
         c.serversPath = "sp";
         c.resultPath = "rp";
       },
       ""},
  };
  for (const auto& c : cases) checkScan(c);
}

// A value option at the end of the list has nothing to take, so the scan prints one red line and
// sets error but leaves help false; the expected texts are matched exactly, including the option
// names they spell.
TEST(CommandLineTest, AMissingValueIsReportedAndSetsTheErrorFlag) {
  const ScanCase cases[] = {
      {"server",
       {"--server"},
       [](Config& c) { c.error = true; },
       red("Error: --server requires a server ID")},
      {"host",
       {"--host"},
       [](Config& c) { c.error = true; },
       red("Error: --host requires a hostname to test against")},
      {"api host",
       {"--api-host"},
       [](Config& c) { c.error = true; },
       red("Error: --apiHost requires a hostname")},
      {"api key",
       {"--api-key"},
       [](Config& c) { c.error = true; },
       red("Error: --apiKey requires an API key")},
      {"servers path",
       {"--servers-path"},
       [](Config& c) { c.error = true; },
       red("Error: --serversPath requires a PATH")},
      {"result path",
       {"--result-path"},
       [](Config& c) { c.error = true; },
       red("Error: --resultPath requires a PATH")},
      {"after other arguments the earlier ones still count",
       {"--list", "--server", "1", "--host"},
       [](Config& c) {
         // Arguments read before the missing value keep their effect.
         c.list = true;
         c.server = "1";
         c.error = true;
       },
       red("Error: --host requires a hostname to test against")},
  };
  for (const auto& c : cases) checkScan(c);
}

// An unrecognised argument sets help, not error; one starting with a hyphen is reported as
// "Unknown option", anything else, the empty text included, as "Unexpected argument". The match is
// exact, so a case change or a glued "=1" makes an option unknown.
TEST(CommandLineTest, UnknownOptionsAndStrayArgumentsAskForHelp) {
  const ScanCase cases[] = {
      {"unknown option",
       {"--bogus"},
       [](Config& c) { c.help = true; },
       red("Unknown option: --bogus")},
      {"a lone hyphen", {"-"}, [](Config& c) { c.help = true; }, red("Unknown option: -")},
      {"options are case-sensitive",
       {"--LIST"},
       [](Config& c) { c.help = true; },
       red("Unknown option: --LIST")},
      {"an option with its value glued on",
       {"--server=1"},
       [](Config& c) { c.help = true; },
       red("Unknown option: --server=1")},
      {"stray argument",
       {"foo"},
       [](Config& c) { c.help = true; },
       red("Unexpected argument: foo")},
      {"empty argument", {""}, [](Config& c) { c.help = true; }, red("Unexpected argument: ")},
      {"text that is not ASCII",
       {"gr\xc3\xbc\xc3\x9f"},
       [](Config& c) { c.help = true; },
       red("Unexpected argument: gr\xc3\xbc\xc3\x9f")},
      {"every fault gets its line, in argument order",
       {"foo", "--list", "--bogus", "", "--result-path"},
       [](Config& c) {
         // Faults do not stop the scan: help comes from the stray and unknown arguments, error
         // from the trailing --result-path, and list from the valid flag, while the four red lines
         // keep argument order.
         c.help = true;
         c.list = true;
         c.error = true;
       },
       red("Unexpected argument: foo") + red("Unknown option: --bogus") +
           red("Unexpected argument: ") + red("Error: --resultPath requires a PATH")},
  };
  for (const auto& c : cases) checkScan(c);
}

// isJsonOnly is true only for json with debug off, checked over all four combinations.
TEST(CommandLineTest, JsonOnlyMeansJsonWithoutDebug) {
  struct Case {
    bool json;
    bool debug;
    bool jsonOnly;
  } cases[] = {
      {false, false, false}, {true, false, true}, {false, true, false}, {true, true, false}};
  for (const auto& c : cases) {
    Config config;
    config.json = c.json;
    config.debug = c.debug;
    EXPECT_EQ(isJsonOnly(config), c.jsonOnly) << c.json << c.debug;
  }
}

// Every field is printed in declaration order, with absent texts as null; the key shows as four
// asterisks and its last four characters.
TEST(ConfigTest, ConfigTextFormListsTheFieldsInOrderWithTheKeyMasked) {
  Config config;
  EXPECT_EQ(com::quorvex::qvxsdk::toText(config),
            "Config(help=false, list=false, json=false, debug=false, version=false, "
            "noDownload=false, noUpload=false, server=null, host=null, apiHost=null, "
            "apiKey=null, serversPath=null, resultPath=null, error=false)");
  config.list = true;
  config.server = "";
  config.apiKey = "0123456789abcdef";
  config.error = true;
  // An empty text prints nothing after '=', and "0123456789abcdef" is masked to "****cdef".
  EXPECT_EQ(com::quorvex::qvxsdk::toText(config),
            "Config(help=false, list=true, json=false, debug=false, version=false, "
            "noDownload=false, noUpload=false, server=, host=null, apiHost=null, "
            "apiKey=****cdef, serversPath=null, resultPath=null, error=true)");
}

// Equality goes field by field, and equal Configs hash alike; for this pair the hash also differs
// once noUpload changes.
TEST(ConfigTest, ConfigsAreEqualFieldByField) {
  Config a;
  Config b;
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
