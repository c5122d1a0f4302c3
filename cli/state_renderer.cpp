#include "cli/state_renderer.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/service_settings.h"
#include "sdk/platform/http_client.h"
#include "sdk/platform/services.h"
#include "sdk/platform/state_holder.h"
#include "sdk/records/json.h"
#include "sdk/records/number_text.h"
#include "sdk/records/speedtest_state.h"
#include "sdk/records/visible_text.h"

namespace {

using com::quorvex::qvxsdk::numberText;
using com::quorvex::qvxsdk::services;
using com::quorvex::qvxsdk::SpeedtestState;
using com::quorvex::qvxsdk::visibleText;
namespace qvx = com::quorvex::qvxsdk;

constexpr std::string_view CHECK_PREFIX = "\x1b[32m\u2713\x1b[32m\x1b[0m";

std::string orNull(const std::optional<std::string>& text) {
  return text.value_or("null");
}

std::string orNull(const std::optional<double>& number) {
  return number ? numberText(*number) : "null";
}

/// The check line(s) of a phase that has ended, named by the phase's stage.
std::string checkText(int32_t phase, const SpeedtestState& state) {
  const std::string prefix(CHECK_PREFIX);
  switch (phase) {
    case qvx::STAGE_PING:
      return prefix + " Ping:\t\t" + numberText(state.ping) + " ms\n" + prefix + " Jitter:\t" +
             numberText(state.jitter) + " ms";
    case qvx::STAGE_DOWNLOAD:
      return prefix + " Download:\t" + numberText(state.download) + " mbps";
    default:
      return prefix + " Upload:\t" + numberText(state.upload) + " mbps";
  }
}

/// The progress line redrawn for every value of a running stage (1 to 4).
std::string progressText(const SpeedtestState& state) {
  switch (state.stage) {
    case qvx::STAGE_PING:
      return "\x1b[35mPing...\x1b[35m\x1b[0m Ping: " + numberText(state.ping) +
             " ms, Jitter: " + numberText(state.jitter) + " ms";
    case qvx::STAGE_DOWNLOAD:
      return "\x1b[35mDownloading...\x1b[35m\x1b[0m\t" + numberText(state.download) + " mbps";
    case qvx::STAGE_UPLOAD:
      return "\x1b[35mUploading...\x1b[35m\x1b[0m\t" + numberText(state.upload) + " mbps";
    default:
      return "\x1b[35mSaving...\x1b[35m\x1b[0m";
  }
}

/// The phases (named by their stages) whose check lines are due when `stage` is first
/// seen after `lastStage`. Without excluded phases this is the phase just before the
/// stage (none from saving on). An excluded phase makes the stage jump over it; then
/// every phase that ended since the last rendered stage and ran is due, in order, so
/// that no measured value is hidden and no line stands for a phase that did not run.
std::vector<int32_t> phasesDue(int32_t lastStage, int32_t stage, bool noDownload, bool noUpload) {
  const bool jumps = (noDownload || noUpload) && lastStage < stage;
  const int32_t first = jumps ? std::max(lastStage, qvx::STAGE_PING) : stage - 1;
  const int32_t last = std::min(stage - 1, qvx::STAGE_UPLOAD);
  std::vector<int32_t> due;
  for (int32_t phase = std::max(first, qvx::STAGE_PING); phase <= last; ++phase) {
    const bool excluded =
        (phase == qvx::STAGE_DOWNLOAD && noDownload) || (phase == qvx::STAGE_UPLOAD && noUpload);
    if (!excluded) due.push_back(phase);
  }
  return due;
}

/// Renders one state value; everything here runs without waiting.
class Rendering {
 public:
  Rendering(QuorvexConsole console, bool debug, bool jsonOnly, bool noDownload, bool noUpload,
            std::shared_ptr<int32_t> lastStage)
      : console_(console),
        debug_(debug),
        jsonOnly_(jsonOnly),
        noDownload_(noDownload),
        noUpload_(noUpload),
        lastStage_(std::move(lastStage)) {}

  /// Renders the value; true when the run must stop.
  bool render(const SpeedtestState& state) {
    if (state.stage == qvx::STAGE_ERROR) {
      renderError(state);
      return true;
    }
    if (jsonOnly_) {
      if (state.stage < qvx::STAGE_DONE) return false;
      write(qvx::encodeJson(state.result, qvx::consoleJson));
      return true;
    }
    if (state.stage <= qvx::STAGE_IDLE) return false;
    renderStage(state);
    *lastStage_ = state.stage;
    return state.stage >= qvx::STAGE_DONE;
  }

 private:
  void write(std::string_view text) const { services().terminal->write(text); }

  /// Redraws the progress line in place, or prints it as a line of its own in debug mode.
  void out(std::string_view text) const {
    if (debug_) {
      services().terminal->line(text);
    } else {
      write("\r\x1b[2K" + std::string(text));
    }
  }

  void renderError(const SpeedtestState& state) const {
    if (jsonOnly_) {
      write(qvx::encodeJson(state, qvx::consoleJson));
      return;
    }
    const auto& error = state.error;
    const std::string message = error ? visibleText(error->message) : "null";
    const std::string code = error ? numberText(error->code) : "null";
    console_.printRed("\n" + message + " (" + code + ")");
  }

  void renderStage(const SpeedtestState& state) const {
    if (state.stage != *lastStage_) renderFirstTime(state);
    if (state.stage >= qvx::STAGE_DONE) {
      renderSummary(state);
    } else {
      out(progressText(state));
    }
  }

  void renderFirstTime(const SpeedtestState& state) const {
    if (state.stage == qvx::STAGE_PING) write("\n");
    for (int32_t phase : phasesDue(*lastStage_, state.stage, noDownload_, noUpload_)) {
      out(checkText(phase, state));
      write("\n");
    }
  }

  void renderSummary(const SpeedtestState& state) const {
    const auto& result = state.result;
    const auto losses = result ? result->Losses : std::nullopt;
    const auto clientIp = result ? result->ClientIP : std::nullopt;
    const auto testId = result ? result->TestID : std::nullopt;
    out(std::string(CHECK_PREFIX) + " Packet Loss:\t" + orNull(losses) + "%");
    write("\n\nClient IP: " + visibleText(orNull(clientIp)));
    // One path segment, so that no identifier can make the link point anywhere else.
    const std::string testPage = testId ? qvx::encodePathSegment(*testId) : "null";
    write("\nResult URL: " + std::string(RESULT_PAGE_ADDRESS) + "/result/" + testPage + "\n");
  }

  QuorvexConsole console_;
  bool debug_;
  bool jsonOnly_;
  bool noDownload_;
  bool noUpload_;
  std::shared_ptr<int32_t> lastStage_;
};

/// The subscriber: renders each value until the run stops, and nothing after that.
struct RenderHandler {
  Rendering rendering;
  RunCells cells;
  bool stopped = false;

  asio::awaitable<void> operator()(const SpeedtestState& state) {
    if (!stopped && rendering.render(state)) {
      stopped = true;
      stopRun(cells);
    }
    co_return;
  }
};

}  // namespace

asio::awaitable<void> stateRenderer(qvx::Quorvex& engine, QuorvexConsole console, RunCells cells,
                                    QuorvexConsole::Config config, bool jsonOnly) {
  Rendering rendering(console, config.debug, jsonOnly, engine.noDownload, engine.noUpload,
                      cells.lastStage);
  RenderHandler handler{std::move(rendering), std::move(cells)};
  const std::shared_ptr<qvx::StateHolder<SpeedtestState>> state = engine.state;
  co_await state->subscribe(handler);
}
