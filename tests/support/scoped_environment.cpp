/*
 * Remembers a variable's value when the guard is made and writes it back when the guard dies,
 * through one helper that both sets and unsets.
 */
#include "tests/support/scoped_environment.h"

#include <cstdlib>

namespace com::quorvex::qvxsdk::test {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  // An unset variable leaves saved_ empty, so destruction unsets it again.
  if (const char* current = std::getenv(name_.c_str())) saved_ = current;
  assign(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  assign(name_, saved_);
}

}  // namespace com::quorvex::qvxsdk::test
