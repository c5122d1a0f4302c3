// Captures everything the program writes through services().output and
// services().terminal, write by write and in order, for as long as the object lives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sdk/platform/output.h"
#include "sdk/platform/services.h"

class WriteLog final : public com::quorvex::qvxsdk::Output {
 public:
  void write(std::string_view text) override { writes.emplace_back(text); }
  std::string text() const {
    std::string all;
    for (const auto& piece : writes) all += piece;
    return all;
  }
  std::vector<std::string> writes;
};

struct CapturedOutput {
  WriteLog log;
  com::quorvex::qvxsdk::ScopedServices scope{
      com::quorvex::qvxsdk::Services{.output = &log, .terminal = &log}};

  std::string text() const { return log.text(); }
};
