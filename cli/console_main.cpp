#include "cli/console_main.h"

#include "cli/command_line.h"
#include "cli/engine_configuration.h"
#include "cli/main_task.h"
#include "cli/quorvex_console.h"
#include "cli/usage_text.h"
#include "cli/visible_text_output.h"
#include "sdk/engine/quorvex.h"
#include "sdk/platform/runtime.h"
#include "sdk/platform/services.h"

namespace {

using com::quorvex::qvxsdk::Quorvex;
using com::quorvex::qvxsdk::ScopedServices;
using com::quorvex::qvxsdk::Services;
using com::quorvex::qvxsdk::services;

/// Applies the early ends in their order; true when one applied and main must return.
/// Their texts stay plain even with "--json".
bool endedEarly(const QuorvexConsole::Config& config, const Quorvex& engine,
                const QuorvexConsole& console) {
  if (config.help || config.error) {
    services().terminal->line(usageText());
  } else if (config.version) {
    services().terminal->line("quorvex-cli v" + engine.version);
  } else if (config.noDownload && config.noUpload) {
    console.printRed("Error: Cannot exclude both download and upload tests");
  } else if (config.json && config.debug) {
    console.printRed("Error: Cannot use debug with json output");
  } else {
    return false;
  }
  return true;
}

}  // namespace

namespace cli {

void main(const std::vector<std::string>& arguments) {
  Quorvex engine;
  const QuorvexConsole console;
  const QuorvexConsole::Config config = scanArguments(arguments, console);
  if (endedEarly(config, engine, console)) return;

  configureEngine(engine, config);
  if (config.debug) services().terminal->line(configurationLine(engine));

  // The engine's debug lines carry texts from outside as they came; none of them may act
  // on the terminal.
  VisibleTextOutput engineLines(*services().output);
  const ScopedServices shown{Services{.output = &engineLines}};
  const bool jsonOnly = isJsonOnly(config);
  com::quorvex::qvxsdk::runEventLoop(
      [&engine, console, config, jsonOnly] { return mainTask(engine, console, config, jsonOnly); });
}

}  // namespace cli
