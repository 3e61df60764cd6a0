// js_tables: writes the control's tables into the JavaScript clients, so that neither client keeps
// a table of its own: the member table (names, dispatch ids, kinds, parameter names and kinds, and
// which members record the result code) into the client and into the compatibility script for old
// pages, and the result texts (English and Chinese) into the client.
//
//   js_tables --check  FILE.js...       exit 1 when a file's blocks are not current
//   js_tables --update FILE.js...       rewrites the blocks in place
//   js_tables --write  FILE.js OUT.js   writes the file with current blocks to OUT
//
// A block lies between its BEGIN and END marker lines; a file has the member block and may have
// the result-text block.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "control/interface/member_table.h"
#include "control/interface/result_texts.h"

namespace {

using Json = nlohmann::ordered_json;

struct Block {
  std::string_view name;  // BEGIN <name> ... END <name>
  std::string (*body)();
  bool required;
};

Json Text(const vq::control::ResultText& t) {
  return {{"en", std::string(t.en)}, {"zh", std::string(t.zh)}};
}

std::string Compact(const Json& value) {
  return value.dump(-1, ' ', false);
}

// An object one key a line, so that a changed text shows as one changed line.
std::string Lines(const Json& object) {
  std::string out = "{\n";
  std::size_t left = object.size();
  for (const auto& [key, value] : object.items()) {
    out += "    " + nlohmann::json(key).dump() + ": " + Compact(value);
    out += --left > 0 ? ",\n" : "\n";
  }
  return out + "  }";
}

std::string_view JsType(vq::control::ParamKind kind) {
  switch (kind) {
    case vq::control::ParamKind::Bstr:
      return "string";
    case vq::control::ParamKind::Int:
      return "int";
    case vq::control::ParamKind::UI4:
      return "uint";
    case vq::control::ParamKind::I2:
      return "i2";
  }
  return "";
}

std::string_view JsKind(vq::control::MemberKind kind) {
  switch (kind) {
    case vq::control::MemberKind::PropertyGet:
      return "get";
    case vq::control::MemberKind::PropertyPut:
      return "put";
    case vq::control::MemberKind::Method:
      return "method";
  }
  return "";
}

// The members in dispatch-id order, one a line. kind: get / put (properties) or method; params:
// the arguments before the result (a property write's one argument is called "value"); result:
// string, int (iSuccess), uint, i2, or null for a property write; recordsCode: the member reports
// its outcome in LastResultCode.
std::string MemberBlock() {
  using vq::control::MemberInfo;
  std::string rows;
  const auto members = vq::control::Members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const MemberInfo& m = members[i];
    const std::vector<std::string_view> names = vq::control::ParameterNames(m);
    Json params = Json::array();
    for (std::size_t k = 0; k < m.inputs.size(); ++k) {
      const std::string_view name = k < names.size() && !m.paramNames.empty() ? names[k] : "value";
      params.push_back({{"name", std::string(name)}, {"type", std::string(JsType(m.inputs[k]))}});
    }
    Json row = {{"dispid", m.dispid},
                {"name", std::string(m.name)},
                {"kind", std::string(JsKind(m.kind))},
                {"params", params},
                {"result", m.output ? Json(std::string(JsType(*m.output))) : Json(nullptr)}};
    const vq::control::MemberResults* results = vq::control::FindMemberResults(m.name);
    if (results != nullptr && results->channel == vq::control::OutcomeChannel::LastResultCode)
      row["recordsCode"] = true;
    rows += "    " + Compact(row) + (i + 1 < members.size() ? ",\n" : "\n");
  }
  return "  var MEMBERS = [\n" + rows + "  ];\n";
}

std::string ResultTextBlock() {
  using vq::control::ResultText;
  Json general = Json::object();
  for (const ResultText& t : vq::control::GeneralResultTexts())
    general[std::to_string(t.code)] = Text(t);
  Json members = Json::object();
  for (const auto& m : vq::control::AllMemberResults()) {
    Json codes = Json::object();
    for (const ResultText& t : m.codes)
      if (!t.en.empty()) codes[std::to_string(t.code)] = Text(t);
    if (!m.nullEn.empty())
      codes["null"] = {{"en", std::string(m.nullEn)}, {"zh", std::string(m.nullZh)}};
    if (!codes.empty()) members[std::string(m.member)] = codes;
  }
  const ResultText unused = vq::control::GeneralResultText(-4);
  const ResultText foreign = vq::control::GeneralResultText(1000);
  std::ostringstream out;
  out << "  var RESULT_TEXTS = " << Lines(general) << ";\n"
      << "  var MEMBER_RESULT_TEXTS = " << Lines(members) << ";\n"
      << "  var UNUSED_CODE_TEXT = " << Compact(Text(unused)) << ";\n"
      << "  var FOREIGN_CODE_TEXT = " << Compact(Text(foreign)) << ";\n";
  return out.str();
}

constexpr Block kBlocks[] = {
    {"MEMBERS", MemberBlock, true},
    {"RESULT TEXTS", ResultTextBlock, false},
};

std::optional<std::string> Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `text` with the block replaced; nothing when the file lacks it.
std::optional<std::string> WithCurrent(const std::string& text, const Block& block) {
  const std::string begin = "  // BEGIN " + std::string(block.name);
  const std::string end = "  // END " + std::string(block.name) + "\n";
  const std::size_t from = text.find(begin + " ");
  const std::size_t to = text.find(end, from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) return std::nullopt;
  return text.substr(0, from) + begin +
         " (made by apps/bridge/tools/js_tables.cpp from the control's table)\n" + block.body() +
         end + text.substr(to + end.size());
}

// The file's text with every block current; nothing (and a message) when it cannot be.
std::optional<std::string> Current(const std::string& file) {
  std::optional<std::string> text = Read(file);
  if (!text) {
    std::cerr << file << ": cannot be read\n";
    return std::nullopt;
  }
  for (const Block& block : kBlocks) {
    std::optional<std::string> updated = WithCurrent(*text, block);
    if (updated) {
      text = std::move(updated);
    } else if (block.required) {
      std::cerr << file << ": has no BEGIN " << block.name << " ... END " << block.name
                << " block\n";
      return std::nullopt;
    }
  }
  return text;
}

int Usage() {
  std::cerr << "usage: js_tables --check|--update FILE.js... | --write FILE.js OUT.js\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const std::string& mode = args[0];
  if (mode == "--write") {
    if (args.size() != 3) return Usage();
    std::optional<std::string> current = Current(args[1]);
    if (!current) return 2;
    std::ofstream(args[2], std::ios::binary) << *current;
    return 0;
  }
  if (mode != "--check" && mode != "--update") return Usage();
  int status = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::optional<std::string> current = Current(args[i]);
    if (!current) return 2;
    if (mode == "--update") {
      std::ofstream(args[i], std::ios::binary) << *current;
    } else if (*current != *Read(args[i])) {
      std::cerr << args[i]
                << ": its tables differ from the control's (control/interface/member_table.cpp, "
                   "result_texts.cpp); bring them up to date with\n  cmake --build BUILD "
                   "--target update_js_tables\n";
      status = 1;
    }
  }
  return status;
}
