/*
 * Assembles the help text from fixed lines. The web domain, the API host and both default paths
 * are filled in from the same constants that configureEngine falls back to, so the shown defaults
 * match the ones used.
 */
#include "cli/usage_text.h"

#include <string_view>
#include <vector>

#include "cli/service_settings.h"
#include "sdk/engine/quorvex.h"

std::string usageText() {
  const std::string site = std::string(SERVICE_WEB_DOMAIN);
  const std::string apiHost = std::string(SERVICE_API_HOST);
  const std::string serversPath = std::string(com::quorvex::qvxsdk::DEFAULT_SERVERS_PATH);
  const std::string resultPath = std::string(com::quorvex::qvxsdk::DEFAULT_RESULT_PATH);
  // The option descriptions start after the 24th character.
  const std::vector<std::string> lines{
      "usage: quorvex-cli [-h] [--list] [--json] [--debug] [--version]",
      "               [--no-download] [--no-upload] [--server SERVER]",
      "               [--host HOST] [--api-host HOST] [--api-key KEY]",
      "               [--servers-path PATH] [--result-path PATH]",
      "",
      "Command line interface for testing internet bandwidth using " + site + ".",
      std::string(74, '-'),
      "common arguments:",
      "  -h, --help            show this help message and exit",
      "  --list                Display a list of nearest servers",
      "  --json                Only show basic information in JSON format",
      "  --debug               Detailed debug output",
      "  --version             Show the version number and exit",
      "",
      "speedtest arguments:",
      "  --no-download         Do not perform download test",
      "  --no-upload           Do not perform upload test",
      "  --server SERVER       Specify a server ID to test against",
      "  --host HOST           Specify a server hostname to test against",
      "",
      "api arguments:",
      "  --api-host HOST       API host (default: " + apiHost + ")",
      "  --api-key KEY         API key",
      "  --servers-path PATH   Path to servers endpoint (default: " + serversPath + ")",
      "  --result-path PATH    Path to result endpoint (default: " + resultPath + ")",
  };
  // The lines are joined with a newline between each pair and none after the last. An empty entry
  // therefore yields a blank line.
  std::string text;
  for (const auto& line : lines) {
    // The test compares addresses, not text, so only the first element skips its separator, even
    // when a later line is equal to it.
    if (&line != &lines.front()) text += '\n';
    text += line;
  }
  return text;
}
