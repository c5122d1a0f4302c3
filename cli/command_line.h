// The command line: the record it is read into, and the argument scan that reads the
// process arguments after the program name into it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/quorvex_console.h"
#include "sdk/records/record_description.h"
#include "sdk/records/record_equality.h"

/// The parsed command line. Built once by the argument scan and never changed after.
struct QuorvexConsole::Config {
  bool help = false;
  bool list = false;
  bool json = false;
  bool debug = false;
  bool version = false;
  bool noDownload = false;
  bool noUpload = false;
  std::optional<std::string> server;
  std::optional<std::string> host;
  std::optional<std::string> apiHost;
  std::optional<std::string> apiKey;
  std::optional<std::string> serversPath;
  std::optional<std::string> resultPath;
  /// At least one value option lacked its value.
  bool error = false;

  // Text form "Config(...)", equality and hash come from this one description.
  static constexpr auto describe() {
    using com::quorvex::qvxsdk::field;
    return com::quorvex::qvxsdk::recordDescription(
        "Config", field("help", &Config::help), field("list", &Config::list),
        field("json", &Config::json), field("debug", &Config::debug),
        field("version", &Config::version), field("noDownload", &Config::noDownload),
        field("noUpload", &Config::noUpload), field("server", &Config::server),
        field("host", &Config::host), field("apiHost", &Config::apiHost),
        field("apiKey", &Config::apiKey).masked(), field("serversPath", &Config::serversPath),
        field("resultPath", &Config::resultPath), field("error", &Config::error));
  }
  friend bool operator==(const Config& a, const Config& b) {
    return com::quorvex::qvxsdk::recordEquals(a, b);
  }
};

/// Reads every argument into a Config. Each fault (an unknown option, a stray argument, a
/// value option without its value) is reported at once, in argument order, as a red line
/// through `console`. Never fails.
QuorvexConsole::Config scanArguments(const std::vector<std::string>& arguments,
                                     const QuorvexConsole& console);

/// JSON output without anything else: "--json" given and "--debug" not.
inline bool isJsonOnly(const QuorvexConsole::Config& config) {
  return config.json && !config.debug;
}
