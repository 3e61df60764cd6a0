// What a Context and a Key hold on Windows: the provider handle and the key handle. Only
// platform/provider includes this (Windows build).
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <optional>
#include <string>

namespace vq::provider::detail {

struct ContextState {
  explicit ContextState(HCRYPTPROV p) : provider(p) {}
  ~ContextState() { CryptReleaseContext(provider, 0); }
  ContextState(const ContextState&) = delete;
  ContextState& operator=(const ContextState&) = delete;
  HCRYPTPROV provider;
  std::optional<std::string> container;
};

struct KeyState {
  KeyState(std::shared_ptr<ContextState> c, HCRYPTKEY k, std::uint32_t spec)
      : context(std::move(c)), key(k), keySpec(spec) {}
  ~KeyState() { CryptDestroyKey(key); }
  KeyState(const KeyState&) = delete;
  KeyState& operator=(const KeyState&) = delete;
  std::shared_ptr<ContextState> context;  // the key's provider lives as long as the key
  HCRYPTKEY key;
  std::uint32_t keySpec;
};

}  // namespace vq::provider::detail
