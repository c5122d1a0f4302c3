// Process information: reading os-release texts, joining the version text, tolerant file
// reads, and the live values of this machine.
#include "sdk/platform/process_info.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace com::quorvex::qvxsdk {
namespace {

// As the cases show, a non-empty PRETTY_NAME is used as it stands. Otherwise NAME and VERSION are
// joined with one space, as Fedora plus "39 (Server Edition)", and either one alone is used as is.
TEST(ProcessInfoTest, OsNameFromReleaseText) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION=\"39 (Server Edition)\"\n", "Fedora 39 (Server Edition)"},
      {"NAME='Alpine Linux'\n", "Alpine Linux"},           // single quotes, no version
      {"VERSION=7\n", "7"},                                // version alone
      {"PRETTY_NAME=\"\"\nNAME=Arch\n", "Arch"},           // an empty pretty name counts as none
      {"# PRETTY_NAME=Commented\n\nNAME=Void\n", "Void"},  // comments and blank lines
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ ok\"\n", "Say \"hi\" \\ ok"},  // escapes in "..."
      {"  PRETTY_NAME = \"Spaced\"  \r\n", "Spaced"},                    // white space and CRLF
      {"PRETTY_NAME=First\nPRETTY_NAME=Second\n", "Second"},             // the last assignment wins
      {"NAME_EXTRA=No\nID=none\n", ""},                                  // only unrelated keys
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(osNameFromRelease(c.text), c.name) << c.text;
}

TEST(ProcessInfoTest, JoinOsVersionLeavesOutEmptyParts) {
  // joinOsVersion puts ", " between the two parts only when both are non-empty; an empty part is
  // dropped along with its separator.
  EXPECT_EQ(joinOsVersion("Debian GNU/Linux 12 (bookworm)", "Linux 6.1.0"),
            "Debian GNU/Linux 12 (bookworm), Linux 6.1.0");
  EXPECT_EQ(joinOsVersion("", "Linux 6.1.0"), "Linux 6.1.0");
  EXPECT_EQ(joinOsVersion("Debian", ""), "Debian");
  EXPECT_EQ(joinOsVersion("", ""), "");
}

TEST(ProcessInfoTest, TrimmedFileTextIsEmptyForWhatCannotBeRead) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("qvx-process-info-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "sys_vendor";
  // The temporary stream is flushed and closed at the end of this statement, before the reads
  // below.
  std::ofstream(file) << "  LENOVO \n";

  EXPECT_EQ(trimmedFileText(file.string()), "LENOVO");
  EXPECT_EQ(trimmedFileText((dir / "missing").string()), "");
  // A missing file and a directory both give an empty string rather than a failure.
  EXPECT_EQ(trimmedFileText(dir.string()), "") << "a directory";
  std::filesystem::remove_all(dir);
}

TEST(ProcessInfoTest, LiveValuesOfThisMachine) {
  utsname system{};
  ASSERT_EQ(::uname(&system), 0);
  const std::string kernel = std::string(system.sysname) + " " + system.release;
  const std::string version = osVersionText();
  ASSERT_GE(version.size(), kernel.size());
  // Only the suffix is checked: the text ends with uname's system name and release, and whatever
  // os-release gave may come before it or be absent.
  EXPECT_EQ(version.substr(version.size() - kernel.size()), kernel) << version;

  EXPECT_EQ(hostName(), system.nodename);
  // Maker and model differ from machine to machine, so the test checks only that they contain no
  // line breaks.
  for (const std::string& text : {deviceMaker(), deviceModel()}) {
    EXPECT_EQ(text.find_first_of("\n\r"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace com::quorvex::qvxsdk
