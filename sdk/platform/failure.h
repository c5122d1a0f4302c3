// Failures travel as exceptions inside the engine and are turned into published errors
// at each operation's boundary. This header gives them a type name (for the debug text
// form) and an optional message (for the error's details).
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace com::quorvex::qvxsdk {

class Failure : public std::exception {
 public:
  Failure(std::string typeName, std::optional<std::string> message)
      : typeName_(std::move(typeName)), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_ ? message_->c_str() : ""; }
  const std::string& typeName() const noexcept { return typeName_; }
  const std::optional<std::string>& message() const noexcept { return message_; }

 private:
  std::string typeName_;
  std::optional<std::string> message_;
};

/// True when the failure is the cancellation of the running task.
bool isCancellation(const std::exception_ptr& failure);

/// The type name of the failure of an HTTP request whose whole-request time limit ran out.
inline constexpr const char* REQUEST_TIMEOUT_TYPE = "HttpRequestTimeoutException";

/// True when the failure is an HTTP request's whole-request time limit running out.
bool isRequestTimeout(const std::exception_ptr& failure);

/// The failure's message: a Failure's own, "Job was cancelled" for a cancellation, what()
/// of any other exception; none when it is empty or the failure carries no text.
std::optional<std::string> failureMessage(const std::exception_ptr& failure);

/// The failure's text form: its type name, then ": " and its message when it has one.
/// A cancellation is "CancellationException: Job was cancelled".
std::string failureText(const std::exception_ptr& failure);

}  // namespace com::quorvex::qvxsdk
