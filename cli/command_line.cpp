/*
 * Reads the argument list into a Config by looking each argument up in two fixed tables. Flag
 * entries set a bool member to true, and value entries copy the following argument into an
 * optional string member. Each entry holds a pointer to the Config member it writes, so one loop
 * serves every option. Unknown options and stray arguments ask for help; a value option that ends
 * the list marks the Config as in error.
 */
#include "cli/command_line.h"

#include <array>
#include <optional>
#include <string_view>

namespace {

using Config = QuorvexConsole::Config;

struct FlagOption {
  std::string_view name;
  bool Config::*field;
};

struct ValueOption {
  std::string_view name;
  std::optional<std::string> Config::*field;
  std::string_view missingValueLine;
};

// Compared in this order; the first match decides.
constexpr std::array<FlagOption, 8> FLAG_OPTIONS{{
    {"-h", &Config::help},
    {"--help", &Config::help},
    {"--list", &Config::list},
    {"--json", &Config::json},
    {"--debug", &Config::debug},
    {"--version", &Config::version},
    {"--no-download", &Config::noDownload},
    {"--no-upload", &Config::noUpload},
}};

// The third text of each entry is printed as written when that option is the last argument.
constexpr std::array<ValueOption, 6> VALUE_OPTIONS{{
    {"--server", &Config::server, "Error: --server requires a server ID"},
    {"--host", &Config::host, "Error: --host requires a hostname to test against"},
    {"--api-host", &Config::apiHost, "Error: --apiHost requires a hostname"},
    {"--api-key", &Config::apiKey, "Error: --apiKey requires an API key"},
    {"--servers-path", &Config::serversPath, "Error: --serversPath requires a PATH"},
    {"--result-path", &Config::resultPath, "Error: --resultPath requires a PATH"},
}};

const FlagOption* findFlag(std::string_view argument) {
  for (const auto& flag : FLAG_OPTIONS) {
    if (flag.name == argument) return &flag;
  }
  return nullptr;
}

const ValueOption* findValueOption(std::string_view argument) {
  for (const auto& option : VALUE_OPTIONS) {
    if (option.name == argument) return &option;
  }
  return nullptr;
}

}  // namespace

QuorvexConsole::Config scanArguments(const std::vector<std::string>& arguments,
                                     const QuorvexConsole& console) {
  Config config;
  int errors = 0;
  size_t index = 0;
  while (index < arguments.size()) {
    const std::string& argument = arguments[index];
    // No name appears in both tables, so which table is looked up first does not matter. A
    // repeated flag just sets its field again.
    if (const FlagOption* flag = findFlag(argument)) {
      config.*(flag->field) = true;
    } else if (const ValueOption* option = findValueOption(argument)) {
      // For example, ["--server"] alone fails this test (0 + 1 < 1 is false), prints the
      // missing-value line and counts one error. ["--server", "--json"] stores "--json" as the
      // server and leaves json false. A repeated value option keeps its last value.
      if (index + 1 < arguments.size()) {
        // The next argument is the value, whatever it looks like.
        config.*(option->field) = arguments[++index];
      } else {
        console.printRed(option->missingValueLine);
        ++errors;
      }
    } else if (argument.starts_with("-")) {
      console.printRed("Unknown option: " + argument);
      // This asks for help without setting error, and the scan goes on, so every later fault is
      // still reported.
      config.help = true;
    } else {
      console.printRed("Unexpected argument: " + argument);
      config.help = true;
    }
    ++index;
  }
  // Only value options without their value set error.
  if (errors > 0) config.error = true;
  return config;
}
