// Process and machine information from the files and calls each system offers.
#include "sdk/platform/process_info.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>

#ifdef __APPLE__
#include <sys/sysctl.h>
#else
#include <sys/utsname.h>
#endif

#include "sdk/records/trimmed.h"

namespace com::quorvex::qvxsdk {

namespace {

/// A value as a shell would read it: "..." with backslash escapes, '...' literally.
std::string unquote(std::string_view value) {
  // Trims first, so surrounding spaces never hide the quotes; a single-quoted value loses only its
  // quotes and keeps every backslash.
  value = trimmed(value);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  // A value shorter than two characters or not wrapped in double quotes comes back trimmed but
  // otherwise unchanged.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  value = value.substr(1, value.size() - 2);
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the next character kept as it is, so "a\"b" gives a"b; a
    // backslash at the very end is kept.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

/// The value of `key` in an os-release text, if the key is there.
std::optional<std::string> releaseValue(std::string_view osRelease, std::string_view key) {
  std::optional<std::string> found;
  std::istringstream lines{std::string(osRelease)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view entry = trimmed(line);
    const auto equals = entry.find('=');
    // Blank lines, comment lines and lines without '=' are skipped; the key is everything before
    // the first '=', trimmed.
    if (entry.empty() || entry.front() == '#' || equals == std::string_view::npos) continue;
    // Each matching line overwrites the earlier value, so a repeated key yields its last value.
    if (trimmed(entry.substr(0, equals)) == key) found = unquote(entry.substr(equals + 1));
  }
  return found;  // the last assignment wins, as in a shell
}

std::string fileText(const std::string& path) {
  constexpr std::streamsize READ_LIMIT_BYTES = 64 * 1024;  // these files are tiny; never read more
  std::ifstream file(path, std::ios::binary);
  if (!file) return "";
  // Reads at most READ_LIMIT_BYTES into a zeroed buffer, then gcount() shrinks it to what was
  // actually read; a file that cannot be opened gives "".
  std::string text(READ_LIMIT_BYTES, '\0');
  file.read(text.data(), READ_LIMIT_BYTES);
  text.resize(static_cast<size_t>(file.gcount()));
  return text;
}

#ifdef __APPLE__
std::string sysctlText(const char* name) {
  size_t size = 0;
  // The first call only asks for the size; a failure or a zero size gives "".
  if (sysctlbyname(name, nullptr, &size, nullptr, 0) != 0 || size == 0) return "";
  std::string text(size, '\0');
  if (sysctlbyname(name, text.data(), &size, nullptr, 0) != 0) return "";
  // Cuts at the first NUL, which drops the terminator the value may carry.
  text.resize(text.find('\0') == std::string::npos ? size : text.find('\0'));
  return text;
}
#endif

}  // namespace

std::string osNameFromRelease(std::string_view osRelease) {
  // PRETTY_NAME wins when present and non-empty; otherwise NAME and VERSION are joined by a space,
  // or whichever is non-empty is used alone.
  if (auto pretty = releaseValue(osRelease, "PRETTY_NAME"); pretty && !pretty->empty()) {
    return *pretty;
  }
  const std::string name = releaseValue(osRelease, "NAME").value_or("");
  const std::string version = releaseValue(osRelease, "VERSION").value_or("");
  if (name.empty() || version.empty()) return name + version;
  return name + " " + version;
}

std::string joinOsVersion(std::string_view osName, std::string_view kernel) {
  // The ", " separator goes in only when both parts are non-empty; otherwise the result is the one
  // non-empty part or "".
  if (osName.empty() || kernel.empty()) return std::string(osName) + std::string(kernel);
  return std::string(osName) + ", " + std::string(kernel);
}

std::string trimmedFileText(const std::string& path) {
  return std::string(trimmed(fileText(path)));
}

std::string hostName() {
  std::array<char, 256> name{};
  // Passing one byte less than the buffer keeps its last byte zero, so the string always ends.
  if (::gethostname(name.data(), name.size() - 1) != 0) return "";
  return std::string(name.data());  // the last byte stays 0 even when truncated
}

#ifdef __APPLE__

// The form of NSProcessInfo's operatingSystemVersionString.
std::string osVersionText() {
  const std::string version = sysctlText("kern.osproductversion");
  const std::string build = sysctlText("kern.osversion");
  // Without a product version the result is "", even when a build number is known.
  if (version.empty()) return "";
  return "Version " + version + (build.empty() ? "" : " (Build " + build + ")");
}

std::string deviceMaker() {
  return "Apple";
}

std::string deviceModel() {
  return sysctlText("hw.model");
}

#else

std::string osVersionText() {
  std::string release = fileText("/etc/os-release");
  if (release.empty()) release = fileText("/usr/lib/os-release");
  std::string kernel;
  // The kernel part stays empty when uname fails, and then only the OS name is returned.
  if (struct utsname system{}; ::uname(&system) == 0) {
    kernel = std::string(system.sysname) + " " + system.release;
  }
  return joinOsVersion(osNameFromRelease(release), kernel);
}

std::string deviceMaker() {
  return trimmedFileText("/sys/class/dmi/id/sys_vendor");
}

std::string deviceModel() {
  return trimmedFileText("/sys/class/dmi/id/product_name");
}

#endif

}  // namespace com::quorvex::qvxsdk
