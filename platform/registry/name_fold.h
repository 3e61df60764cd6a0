// FoldName: the form in which registry names compare and sort.
#pragma once

#include <string>
#include <string_view>

namespace vq::registry {

// The name (local code-page text) decoded, each character put into Unicode simple upper case, and
// written as UTF-8, so "Alice", "ALICE" and "alice" fold alike in any code page, and multi-byte
// characters whose bytes look like ASCII letters (GBK trail bytes) are never changed by mistake. A
// name the code page cannot decode folds to its own bytes behind a marker byte, so two such names
// are never taken for one another.
std::string FoldName(std::string_view name);

}  // namespace vq::registry
