// The value-returning provider calls on Windows, over the CryptoAPI calls the token's own provider
// answers (context_windows.cpp, key_windows.cpp): each read is the platform's size query and read.
#include <limits>

#include "platform/provider/context.h"

namespace vq::provider {
namespace {

// A size query and then the read, the way every CryptoAPI parameter is read.
template <typename Read>
Result<Bytes, Status> TwoCallRead(Read read) {
  std::size_t length = 0;
  if (Status s = read(nullptr, length); s != Status::Ok) return s;
  Bytes value(length, 0);
  if (Status s = read(value.data(), length); s != Status::Ok) return s;
  value.resize(std::min(length, value.size()));
  return value;
}

std::string UpToZero(const Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

Result<std::string, Status> Context::enumContainers(std::uint32_t flags) {
  auto name = TwoCallRead([&](std::uint8_t* data, std::size_t& length) {
    return getProvParam(PP_ENUMCONTAINERS, data, length, flags);
  });
  if (!name) return name.status();
  return UpToZero(*name);
}

Result<std::string, Status> Context::tokenSerial() {
  auto serial = TwoCallRead([&](std::uint8_t* data, std::size_t& length) {
    return getProvParam(PP_TOKEN_SERIAL, data, length, 0);
  });
  if (!serial) return serial.status();
  return UpToZero(*serial);
}

Result<Bytes, Status> Key::certificate() const {
  return TwoCallRead([&](std::uint8_t* data, std::size_t& length) {
    return getParam(KP_CERTIFICATE, data, length, 0);
  });
}

Result<Bytes, Status> Key::seal() const {
  return TwoCallRead([&](std::uint8_t* data, std::size_t& length) {
    return getParam(KP_TOKEN_SEAL, data, length, 0);
  });
}

Result<Bytes, Status> Key::publicKeyBlob() const {
  return TwoCallRead([&](std::uint8_t* data, std::size_t& length) {
    return exportKey(PUBLICKEYBLOB, data, length);
  });
}

Result<Bytes, Status> Key::sign(ByteSpan digestInfo) const {
  Bytes signature;
  if (Status s = signDigestInfo(digestInfo, signature); s != Status::Ok) return s;
  return signature;
}

}  // namespace vq::provider
