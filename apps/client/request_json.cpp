#include "apps/client/request_json.h"

#include <map>
#include <string>
#include <vector>

#include "platform/common/secret.h"

namespace vq::client {
namespace {

using nlohmann::json;

using WipingString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
// Only its parser is used: its lexer keeps each token in a WipingString.
using WipingJson = nlohmann::basic_json<std::map, std::vector, WipingString, bool, std::int64_t,
                                        std::uint64_t, double, WipingAllocator>;

// Builds a plain json while the lexer reads, refusing to nest deeper than the limit.
class LimitedBuilder {  // NOLINT(bugprone-exception-escape): its implicit members only move and destroy nlohmann::json, noexcept there
 public:
  using number_integer_t = WipingJson::number_integer_t;
  using number_unsigned_t = WipingJson::number_unsigned_t;
  using number_float_t = WipingJson::number_float_t;
  using string_t = WipingJson::string_t;
  using binary_t = WipingJson::binary_t;

  bool null() { return Add(json(nullptr)); }
  bool boolean(bool v) { return Add(json(v)); }
  bool number_integer(number_integer_t v) { return Add(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return Add(json(v)); }
  // The parser is instantiated for its binary formats as well, which pass other string types.
  template <typename Text>
  bool number_float(number_float_t v, const Text&) {
    return Add(json(v));
  }
  bool string(string_t& v) {
    bool added = Add(json(std::string(v.data(), v.size())));
    WipeMemory(v.data(), v.size());
    return added;
  }
  bool binary(binary_t&) { return false; }  // never produced by the JSON text parser
  bool start_object(std::size_t) { return Open(json::object()); }
  bool key(string_t& k) {
    key_.assign(k.data(), k.size());
    WipeMemory(k.data(), k.size());
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    failure_.status = JsonReadStatus::Malformed;
    failure_.byte = position;
    return false;
  }

  json& root() { return root_; }
  const JsonReadFailure& failure() const { return failure_; }
  // Where the parse stopped when it stopped for depth: the parser gives no position then.
  void SetTooDeep(std::size_t byte) {
    failure_.status = JsonReadStatus::TooDeep;
    failure_.byte = byte;
  }
  bool tooDeep() const { return tooDeep_; }

 private:
  // Places `value` where the parse is; answers the place it went.
  json* Place(json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool Add(json value) {
    Place(std::move(value));
    return true;
  }
  bool Open(json container) {
    if (static_cast<int>(stack_.size()) >= kMaxRequestDepth) {
      tooDeep_ = true;
      return false;
    }
    stack_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  json root_;
  std::vector<json*> stack_;
  std::string key_;
  JsonReadFailure failure_{JsonReadStatus::Ok, 0};
  bool tooDeep_ = false;
};

}  // namespace

JsonRead ReadRequestJson(std::string_view text) {
  LimitedBuilder builder;
  JsonRead read;
  bool parsed = false;
  try {
    parsed = WipingJson::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (parsed) {
    read.value = std::move(builder.root());
    return read;
  }
  WipeJson(builder.root());
  if (builder.tooDeep()) {
    read.failure.status = JsonReadStatus::TooDeep;
    read.failure.byte = 0;
  } else {
    read.failure = builder.failure();
    if (read.failure.status == JsonReadStatus::Ok) read.failure.status = JsonReadStatus::Malformed;
  }
  return read;
}

std::string DescribeJsonFailure(std::string_view text, const JsonReadFailure& failure) {
  if (failure.status == JsonReadStatus::TooDeep) {
    return "malformed JSON: nested deeper than " + std::to_string(kMaxRequestDepth) + " levels";
  }
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i + 1 < failure.byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "malformed JSON: syntax error at line " + std::to_string(line) + ", column " +
         std::to_string(column);
}

WipingText DumpWiping(const json& value) {
  WipingText text;
  // The serializer escapes strings in a buffer of its own: it lives in wiped memory too.
  using Serializer = nlohmann::detail::serializer<json>;
  WipingAllocator<Serializer> memory;
  Serializer* writer = memory.allocate(1);
  new (writer) Serializer(nlohmann::detail::output_adapter<char, WipingText>(text), ' ',
                          json::error_handler_t::replace);
  writer->dump(value, false, false, 0);
  writer->~Serializer();
  memory.deallocate(writer, 1);
  return text;
}

void WipeJson(json& value) {
  // Iterative: `value` may be whatever a caller sent. Keys are not wiped: a call's only keys are
  // "member" and "args", and any other is refused by name.
  std::vector<json*> pending{&value};
  while (!pending.empty()) {
    json* v = pending.back();
    pending.pop_back();
    if (v->is_string()) {
      auto& s = v->get_ref<std::string&>();
      WipeMemory(s.data(), s.capacity());
    } else if (v->is_structured()) {
      for (json& element : *v) pending.push_back(&element);
    }
  }
  value = nullptr;
}

}  // namespace vq::client
