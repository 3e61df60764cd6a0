// Fuzzes the reader of `vq session` lines and bridge bodies: any text is parsed without deep
// recursion; what it accepts is exactly what nlohmann's own parser makes of the text; what it
// calls malformed, nlohmann rejects too; nesting beyond the limit is refused, never built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apps/client/request_json.h"

namespace {

int Depth(const nlohmann::json& v) {
  if (!v.is_structured()) return 0;
  int deepest = 0;
  for (const auto& element : v) deepest = std::max(deepest, Depth(element));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vq::client::JsonRead read = vq::client::ReadRequestJson(text);
  if (read.ok()) {
    if (Depth(read.value) > vq::client::kMaxRequestDepth) std::abort();
    if (read.value != nlohmann::json::parse(text)) std::abort();
    vq::client::WipeJson(read.value);
    if (!read.value.is_null()) std::abort();
  } else if (read.failure.status == vq::client::JsonReadStatus::Malformed) {
    if (nlohmann::json::accept(text)) std::abort();
  }
  (void)vq::client::DescribeJsonFailure(text, read.failure);
  return 0;
}
