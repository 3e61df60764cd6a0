// Member calls from the system's script host: a JScript or VBScript file that creates the control
// by its program id and calls members in turn, run by cscript under Wine.
//
// cscript answers 0 even when a script fails, so the scripts catch every error themselves and
// write one line per call to a file of their own (Unicode); the test reads those lines, not the
// exit code.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/windows/wine_prefix.h"

namespace vq::testing {

struct MemberCall {
  std::string member;
  nlohmann::json args = nlohmann::json::array();  // strings and integers
};

struct CallAnswer {
  bool ok = false;     // the call returned (no script error)
  std::string result;  // the member's output, as UTF-8
  int code = 0;        // LastResultCode after the call
  std::string error;   // the script error's number (hex) when !ok
};

struct ScriptRun {
  bool created = false;  // the object was created by its program id
  std::string problem;   // what went wrong before the calls, for messages
  std::vector<CallAnswer> answers;
};

enum class ScriptLanguage { JScript, VBScript };

// Runs the calls in one script, all on one control object. VBScript arguments must be printable
// ASCII.
ScriptRun RunScript(const WinePrefix& wine, ScriptLanguage language,
                    const std::vector<MemberCall>& calls);

}  // namespace vq::testing
