// The bridge's own pages (the demo page) and the JavaScript client, built into the program so
// that `vq bridge` serves them wherever it is installed.
#pragma once

#include <string_view>

namespace vq::bridge {

struct WebAsset {
  std::string_view path;  // "/", "/demo.js", "/vq-tovrin.js", ...
  std::string_view contentType;
  std::string_view body;
};

// The asset served at `path`, or nothing.
const WebAsset* FindWebAsset(std::string_view path);

}  // namespace vq::bridge
