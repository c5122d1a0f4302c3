/*
 * Classifies failures held in an exception_ptr by rethrowing them and catching by type. An asio
 * system_error with operation_aborted counts as cancellation and gets a fixed type name and
 * message. A Failure carries its own type name and message. Any other exception gives its what()
 * text.
 */
#include "sdk/platform/failure.h"

#include <asio/error.hpp>
#include <asio/system_error.hpp>

namespace com::quorvex::qvxsdk {

namespace {

constexpr const char* CANCELLATION_TYPE = "CancellationException";
constexpr const char* CANCELLATION_MESSAGE = "Job was cancelled";

bool isAborted(const std::exception& e) {
  const auto* system = dynamic_cast<const asio::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

}  // namespace

bool isCancellation(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    // Rethrowing is the only way to see the held exception's type.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return isAborted(e);
  } catch (...) {
    return false;
  }
}

bool isRequestTimeout(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& e) {
    return e.typeName() == REQUEST_TIMEOUT_TYPE;
  } catch (...) {
    return false;
  }
}

std::optional<std::string> failureMessage(const std::exception_ptr& failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& e) {
    return e.message();
  } catch (const std::exception& e) {
    if (isAborted(e)) return std::string(CANCELLATION_MESSAGE);
    std::string text = e.what();
    if (text.empty()) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

std::string failureText(const std::exception_ptr& failure) {
  // Stays "Exception" for a null failure, a non-standard exception, or a plain std::exception that
  // is not an abort. A null failure has no message, so the text is just "Exception".
  std::string type = "Exception";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const Failure& e) {
    type = e.typeName();
  } catch (const std::exception& e) {
    if (isAborted(e)) type = CANCELLATION_TYPE;
  } catch (...) {
  }
  const auto message = failureMessage(failure);
  return message ? type + ": " + *message : type;
}

}  // namespace com::quorvex::qvxsdk
