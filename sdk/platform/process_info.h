// What the operating system says about itself and the machine: the texts that go into
// the measurement record's device fields. Every function tolerates missing sources and
// then gives "" (or the part it could read).
#pragma once

#include <string>
#include <string_view>

namespace com::quorvex::qvxsdk {

/// The operating system's name and version, then the kernel: on Linux
/// "<PRETTY_NAME of os-release>, <kernel name> <kernel release>", e.g.
/// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"; on macOS
/// "Version 11.2.3 (Build 20D91)".
std::string osVersionText();

/// The host name of the machine ("" when it cannot be read).
std::string hostName();

/// The maker of the machine (Linux: DMI sys_vendor; macOS: "Apple"), or "".
std::string deviceMaker();

/// The model of the machine (Linux: DMI product_name; macOS: hw.model), or "".
std::string deviceModel();

// Building blocks of the above, exposed for tests.

/// The system's name from the text of an os-release file: PRETTY_NAME, else NAME and
/// VERSION joined by a space (either alone when the other is missing), else "".
/// Values may be quoted as in a shell ("..." with backslash escapes, or '...').
std::string osNameFromRelease(std::string_view osRelease);

/// Joins the system's name and the kernel text with ", ", leaving out an empty part.
std::string joinOsVersion(std::string_view osName, std::string_view kernel);

/// The contents of a small text file with surrounding white space removed; "" when the
/// file cannot be read.
std::string trimmedFileText(const std::string& path);

}  // namespace com::quorvex::qvxsdk
