// Where the program's text goes: standard output, unbuffered, in UTF-8.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

/// A sink for the program's output. Every write goes out at once (no buffering).
class Output {
 public:
  virtual ~Output() = default;
  /// Writes the text as it is, with no newline added.
  virtual void write(std::string_view text) = 0;
  /// Writes one line: the text, then the newline as a separate write.
  virtual void line(std::string_view text) {
    write(text);
    write("\n");
  }
};

/// Writes straight to file descriptor 1 with write(2); short writes are retried.
class StdoutOutput final : public Output {
 public:
  void write(std::string_view text) override;
};

/// Collects everything written, for tests. Safe to use from several threads.
class StringOutput final : public Output {
 public:
  void write(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_.append(text);
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace com::quorvex::qvxsdk
