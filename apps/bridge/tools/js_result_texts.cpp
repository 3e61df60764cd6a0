// js_result_texts: writes the JavaScript client's result texts (English and Chinese) from the
// control's one result-text table, so that the client never keeps a table of its own.
//
//   js_result_texts --check  CLIENT.js          exit 1 when the client's block is not current
//   js_result_texts --update CLIENT.js          rewrites the block in place
//   js_result_texts --write  CLIENT.js OUT.js   writes the client with a current block to OUT
//
// The block lies between the BEGIN and END marker lines in vq-tovrin.js.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "control/interface/result_texts.h"

namespace {

constexpr std::string_view kBegin = "  // BEGIN RESULT TEXTS";
constexpr std::string_view kEnd = "  // END RESULT TEXTS";

nlohmann::ordered_json Text(const vq::control::ResultText& t) {
  return {{"en", std::string(t.en)}, {"zh", std::string(t.zh)}};
}

// An object one key a line, so that a changed text shows as one changed line.
std::string Lines(const nlohmann::ordered_json& object) {
  std::string out = "{\n";
  std::size_t left = object.size();
  for (const auto& [key, value] : object.items()) {
    out += "    " + nlohmann::json(key).dump() + ": " + value.dump(-1, ' ', false);
    out += --left > 0 ? ",\n" : "\n";
  }
  return out + "  }";
}

std::string Block() {
  using vq::control::ResultText;
  nlohmann::ordered_json general = nlohmann::ordered_json::object();
  for (const ResultText& t : vq::control::GeneralResultTexts())
    general[std::to_string(t.code)] = Text(t);
  nlohmann::ordered_json members = nlohmann::ordered_json::object();
  for (const auto& m : vq::control::AllMemberResults()) {
    nlohmann::ordered_json codes = nlohmann::ordered_json::object();
    for (const ResultText& t : m.codes)
      if (!t.en.empty()) codes[std::to_string(t.code)] = Text(t);
    if (!m.nullEn.empty())
      codes["null"] = {{"en", std::string(m.nullEn)}, {"zh", std::string(m.nullZh)}};
    if (!codes.empty()) members[std::string(m.member)] = codes;
  }
  const ResultText unused = vq::control::GeneralResultText(-4);
  const ResultText foreign = vq::control::GeneralResultText(1000);
  std::ostringstream out;
  out << kBegin << " (made by apps/bridge/tools/js_result_texts.cpp from the control's table)\n"
      << "  var RESULT_TEXTS = " << Lines(general) << ";\n"
      << "  var MEMBER_RESULT_TEXTS = " << Lines(members) << ";\n"
      << "  var UNUSED_CODE_TEXT = " << Text(unused).dump(-1, ' ', false) << ";\n"
      << "  var FOREIGN_CODE_TEXT = " << Text(foreign).dump(-1, ' ', false) << ";\n"
      << kEnd << "\n";
  return out.str();
}

bool Read(const std::string& file, std::string* text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The client's text with its block replaced; false when it has no block.
bool WithCurrentBlock(const std::string& client, std::string* out) {
  const std::size_t begin = client.find(kBegin);
  const std::size_t endMarker = client.find(kEnd, begin == std::string::npos ? 0 : begin);
  if (begin == std::string::npos || endMarker == std::string::npos) return false;
  const std::size_t end = client.find('\n', endMarker);
  *out = client.substr(0, begin) + Block() +
         (end == std::string::npos ? std::string() : client.substr(end + 1));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  std::string client, current;
  if ((mode != "--check" && mode != "--update" && mode != "--write") ||
      (mode == "--write" && argc != 4) || (mode != "--write" && argc != 3)) {
    std::cerr << "usage: js_result_texts --check|--update CLIENT.js | --write CLIENT.js OUT.js\n";
    return 2;
  }
  if (!Read(argv[2], &client) || !WithCurrentBlock(client, &current)) {
    std::cerr << argv[2] << ": cannot be read, or has no " << kBegin << " ... " << kEnd
              << " block\n";
    return 2;
  }
  if (mode == "--check") {
    if (current == client) return 0;
    std::cerr << argv[2]
              << ": its result texts differ from the control's table (control/interface/"
                 "result_texts.cpp); bring them up to date with\n  cmake --build BUILD --target "
                 "update_js_result_texts\n";
    return 1;
  }
  std::ofstream(mode == "--update" ? argv[2] : argv[3], std::ios::binary) << current;
  return 0;
}
