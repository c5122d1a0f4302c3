/*
 * Copies the accepted Config into the engine's settings, filling each absent text with the service
 * default. It also formats those settings as one debug line.
 */
#include "cli/engine_configuration.h"

#include "cli/service_settings.h"
#include "sdk/records/api_key_mask.h"
#include "sdk/records/quorvex_session.h"

using com::quorvex::qvxsdk::Quorvex;

void configureEngine(Quorvex& engine, const QuorvexConsole::Config& config) {
  // An absent key becomes the empty string, since it has no default.
  engine.apiKey = config.apiKey.value_or("");
  engine.hostName = config.apiHost.value_or(std::string(SERVICE_API_HOST));
  engine.serversPath =
      config.serversPath.value_or(std::string(com::quorvex::qvxsdk::DEFAULT_SERVERS_PATH));
  engine.resultPath =
      config.resultPath.value_or(std::string(com::quorvex::qvxsdk::DEFAULT_RESULT_PATH));
  engine.noDownload = config.noDownload;
  engine.noUpload = config.noUpload;
  engine.debug = config.debug;
  // Each configuration starts the engine from a default-constructed session record.
  engine.session = com::quorvex::qvxsdk::QuorvexSession{};
}

std::string configurationLine(const Quorvex& engine) {
  // Only the key is masked; the host and paths are shown as stored.
  return "-- config || apiKey: " + com::quorvex::qvxsdk::maskApiKey(engine.apiKey) +
         ", hostName: " + engine.hostName + ", serversPath: " + engine.serversPath +
         ", resultPath: " + engine.resultPath;
}
