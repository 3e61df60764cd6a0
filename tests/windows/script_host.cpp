/*
 * Turns a list of member calls into a JScript or VBScript program, runs it with cscript under Wine
 * and parses the file it wrote back into answers. The first line of that file says "created" or
 * "failed"; then comes one tab-separated line per call. Results are percent-escaped, so a tab or
 * line break inside one cannot split a line. The two languages escape differently, so the parser
 * has to know which one wrote the file, and a change to the line format must be made in both
 * generators and in RunScript.
 */
#include "tests/windows/script_host.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/text/code_points.h"

namespace vq::testing {
namespace {

std::string JScriptArgs(const nlohmann::json& args) {
  std::string text;
  for (const auto& a : args) {
    // An argument dumps to at least one character (an empty string gives two quotes), so text that
    // is not empty means an argument came before.
    if (!text.empty()) text += ", ";
    // JSON's string and number forms (ASCII only, \u escapes) are JScript's too.
    text += a.dump(-1, ' ', true);
  }
  return text;
}

// VBScript doubles a quote inside a literal and has no backslash escapes, so a"b becomes "a""b"
// and a Windows path goes in unchanged. Integers read the same in JSON and VBScript.
std::string VbLiteral(const nlohmann::json& a) {
  if (!a.is_string()) return a.dump();
  std::string s = "\"";
  for (char c : a.get<std::string>()) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

std::string VbArgs(const nlohmann::json& args) {
  std::string text;
  for (const auto& a : args) {
    if (!text.empty()) text += ", ";
    text += VbLiteral(a);
  }
  return text;
}

std::string JScriptProgram(const std::string& outFile, const std::vector<MemberCall>& calls) {
  std::ostringstream js;
  // The path is dumped as JSON to double its backslashes. The last argument of CreateTextFile asks
  // for Unicode, which ReadUtf16File expects. Error numbers are negative in JScript; n >>> 0 makes
  // them unsigned, so -2147352570 is written as 80020006.
  js << "var fso = new ActiveXObject(\"Scripting.FileSystemObject\");\n"
     << "var out = fso.CreateTextFile(" << nlohmann::json(outFile).dump() << ", true, true);\n"
     << "function hex(n) { return (n >>> 0).toString(16); }\n"
     << "var o = null;\n"
     << "try { o = new ActiveXObject(\"VQ_Tovrin.VQ_TovrinL\"); out.WriteLine(\"created\"); }\n"
     << "catch (e) { out.WriteLine(\"failed\\t\" + hex(e.number)); }\n"
     << "function put(r) { out.WriteLine(\"ok\\t\" + encodeURIComponent(String(r)) + \"\\t\" +"
        " o.LastResultCode); }\n"
     << "if (o != null) {\n";
  for (const MemberCall& c : calls) {
    // Each call has its own try, so one that throws still writes a line and the next ones run:
    // answer i belongs to call i. The call is evaluated before put runs, so put reads the
    // LastResultCode it left.
    js << "try { put(o." << c.member << "(" << JScriptArgs(c.args) << ")); }\n"
       << "catch (e) { out.WriteLine(\"error\\t\" + hex(e.number)); }\n";
  }
  js << "}\nout.Close();\n";
  return js.str();
}

std::string VbProgram(const std::string& outFile, const std::vector<MemberCall>& calls) {
  std::ostringstream vb;
  // Escape() and AscW() are not in every VBScript (Wine's lacks them): letters and digits as they
  // are, every other character as %uXXXX of its code (outputs read this way are ASCII).
  vb << "Function Esc(s)\n"
     << "  t = \"\"\n"
     << "  For i = 1 To Len(s)\n"
     << "    c = Mid(s, i, 1)\n"
     << "    n = Asc(c) And 255\n"
     << "    If (n >= 48 And n <= 57) Or (n >= 65 And n <= 90) Or (n >= 97 And n <= 122) Then\n"
     << "      t = t & c\n"
     << "    Else\n"
     << "      t = t & \"%u\" & Right(\"000\" & Hex(n), 4)\n"
     << "    End If\n"
     << "  Next\n"
     << "  Esc = t\n"
     << "End Function\n"
     << "Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
     << "Set out = fso.CreateTextFile(" << VbLiteral(outFile) << ", True, True)\n"
     << "On Error Resume Next\n"
     << "Set o = CreateObject(\"VQ_Tovrin.VQ_TovrinL\")\n"
     << "If Err.Number <> 0 Then\n"
     << "  out.WriteLine \"failed\" & vbTab & Hex(Err.Number)\n"
     << "Else\n"
     << "  out.WriteLine \"created\"\n";
  for (const MemberCall& c : calls) {
    // Err keeps the last error until it is cleared; without this, one failed call would make the
    // later ones look failed too.
    vb << "  Err.Clear\n"
       << "  r = o." << c.member << "(" << VbArgs(c.args) << ")\n"
       << "  If Err.Number <> 0 Then\n"
       << "    out.WriteLine \"error\" & vbTab & Hex(Err.Number)\n"
       << "  Else\n"
       << "    out.WriteLine \"ok\" & vbTab & Esc(r) & vbTab & o.LastResultCode\n"
       << "  End If\n";
  }
  vb << "End If\nout.Close\n";
  return vb.str();
}

// encodeURIComponent's %XX bytes (UTF-8) and Esc's %uXXXX (UTF-16) form.
std::string Unescape(const std::string& s, bool latin1) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
    } else if (i + 5 < s.size() + 0 && s[i + 1] == 'u') {
      text::AppendUtf8(out, static_cast<char32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16)));
      // The index stands on the percent sign. Five more steps reach the last hex digit, and the
      // loop's own increment moves past it: %u000A yields a line feed.
      i += 5;
    } else if (i + 2 < s.size()) {
      const unsigned b = static_cast<unsigned>(std::stoul(s.substr(i + 1, 2), nullptr, 16));
      // With latin1 set, a byte is a code point of its own, so %E9 becomes the two UTF-8 bytes C3
      // A9. Otherwise the bytes already are UTF-8 and are copied as they stand.
      if (latin1) {
        text::AppendUtf8(out, b);
      } else {
        out += static_cast<char>(b);
      }
      i += 2;
    }
  }
  return out;
}

// Empty fields are kept: an "ok" line with an empty result still splits into three. There is at
// least one field even for an empty line, so RunScript may read f[0].
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t start = 0;
  for (;;) {
    auto tab = line.find('\t', start);
    f.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return f;
    start = tab + 1;
  }
}

}  // namespace

ScriptRun RunScript(const WinePrefix& wine, ScriptLanguage language,
                    const std::vector<MemberCall>& calls) {
  // The number gives each run its own script and output file, so a script that writes nothing
  // cannot be mistaken for an earlier one that did.
  static std::atomic<int> counter{0};
  const std::string n = std::to_string(counter++);
  const bool js = language == ScriptLanguage::JScript;
  const auto script = wine.dir() / ("calls" + n + (js ? ".js" : ".vbs"));
  const auto out = wine.dir() / ("calls" + n + ".txt");
  {
    // The inner block closes the file, which flushes the script to disk before cscript opens it.
    std::ofstream f(script);
    const std::string outPath = WinePrefix::WindowsPath(out);
    f << (js ? JScriptProgram(outPath, calls) : VbProgram(outPath, calls));
  }
  ScriptRun run;
  CommandResult host = wine.Wine("cscript //nologo " + ShellQuote(WinePrefix::WindowsPath(script)));
  std::istringstream lines(WinePrefix::ReadUtf16File(out));
  std::string line;
  if (!std::getline(lines, line)) {
    run.problem = "the script wrote nothing (cscript said: " + host.output + ")";
    return run;
  }
  if (line != "created") {
    run.problem = "the object was not created: " + line;
    return run;
  }
  run.created = true;
  while (std::getline(lines, line)) {
    const auto f = Fields(line);
    CallAnswer a;
    if (f[0] == "ok" && f.size() == 3) {
      a.ok = true;
      a.result = Unescape(f[1], !js);
      a.code = std::stoi(f[2]);
    } else {
      a.error = f.size() > 1 ? f[1] : line;
    }
    run.answers.push_back(std::move(a));
  }
  // The answers read so far are kept and created stays true, so a caller must compare the counts
  // before indexing.
  if (run.answers.size() != calls.size()) run.problem = "the script ended early";
  return run;
}

}  // namespace vq::testing
