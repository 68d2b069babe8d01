// Test helper of the KELROWS and KELLINKS tests: a command run on the
// command line with the answers after it, and whether a transcript holds
// a message.
#pragma once

#include <string>
#include <vector>

#include "tests/kel-ui/uifixture.h"

namespace uitest {

class CommandLineTest : public UiTest {
 protected:
  // The script "SETVAR CMDDIA 0", `command`, `lines`, "SETVAR CMDDIA 1".
  std::string Cmd(const char* command, std::vector<std::string> lines) {
    lines.insert(lines.begin(), {"SETVAR CMDDIA 0", command});
    lines.push_back("SETVAR CMDDIA 1");
    return Script(lines);
  }
  // Whether `shown` holds message (group, number) formatted with `args`
  // (its leading line end left out).
  bool Shows(const std::string& shown, int group, int number, const KelArgs& args = KelArgs()) {
    char text[512];
    KelFormat(text, sizeof text, Sys().Message(group, number), args);
    std::string t = text;
    if (!t.empty() && t[0] == '\n') t = t.substr(1);
    return shown.find(t) != std::string::npos;
  }
  // How often message (group, number) stands in `shown`.
  size_t Times(const std::string& shown, int group, int number) {
    std::string t = Sys().Message(group, number);
    if (!t.empty() && t[0] == '\n') t = t.substr(1);
    size_t n = 0;
    for (size_t at = 0; (at = shown.find(t, at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

}  // namespace uitest
