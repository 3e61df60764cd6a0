// vq token list: the modules, slots, tokens and containers the provider can reach, and which
// token and container the provider name uses.
#pragma once

#include <string>

namespace vq::app {

int RunTokenList(const std::string& providerName, bool json);

}  // namespace vq::app
