/*
 * Asks the loader which file holds an address and makes that file's path absolute.
 */
#include "platform/dynlib/module_file.h"

#include <dlfcn.h>

#include <filesystem>

namespace vq::dynlib {

std::string GetModuleFileName(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
    return {};
  std::error_code ec;
  auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(info.dli_fname, ec), ec);
  // If resolving fails, the loader's own name is returned as it stands.
  return ec ? std::string(info.dli_fname) : path.string();
}

}  // namespace vq::dynlib
