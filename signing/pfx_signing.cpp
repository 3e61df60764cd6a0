// The PFX-file path and the PFX-blob tail it shares with the stored-PFX path.
#include "signing/pfx_signing.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/crypto/pfx.h"
#include "platform/settings/settings.h"
#include "platform/text/local_text.h"
#include "signing/signed_message.h"

namespace vq::signing {
namespace {

// The platform's PFX password buffer: 99 bytes of local text and a terminator.
constexpr std::size_t kPfxPasswordBufferSize = 100;

// The largest PFX file that is read (setting signing.pfx_max_bytes). Real PFX files are a few
// kilobytes; without a limit any path, a sparse multi-gigabyte file say, would be read whole into
// memory before the PKCS#12 test could refuse it.
constexpr std::int64_t kDefaultPfxMaxBytes = 1 << 20;

std::int64_t PfxMaxBytes() {
  return settings::Current().Integer("signing.pfx_max_bytes").value_or(kDefaultPfxMaxBytes);
}

// The whole file, opened for reading only: reading a key file needs no right to change it, and a
// read-only file must sign. The path is local text; file names on this system are UTF-8. A file
// larger than the limit is refused from its size, before anything is read.
std::optional<Bytes> ReadWholeFile(std::string_view localPath) {
  const std::filesystem::path path(text::Recode(localPath, text::LocalCodePage().c_str(), "UTF-8"));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || size > PfxMaxBytes()) return std::nullopt;
  in.seekg(0, std::ios::beg);
  Bytes bytes(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

}  // namespace

bool SignWithPFXBlob(std::string_view text, ByteSpan blob, const SecretString& password,
                     SignatureArea& area) {
  // A longer password does not fit the buffer: refused as a failed signing, never cut to a
  // different password. (Every failure here is the same failed signing, so the blob test,
  // the password check and the import are made as one: PFXOpen.)
  if (password.size() >= kPfxPasswordBufferSize) return false;
  // Through UTF-16 as the platform takes it; a character the local code page could not hold was
  // lost on the way in, and the password then does not open the blob.
  SecretU16 widePassword = text::LocalToWideSecret(password.view());
  auto store = crypto::PFXOpen(blob, widePassword, /*exportable=*/true);
  if (!store) return false;
  // The first certificate, whether or not it holds the key: when it does not, the signing fails.
  std::optional<crypto::Certificate> cert = store->First();
  if (!cert) return false;
  return FillNamedArea(*cert, text, area);
}

bool SignWithPFXFile(std::string_view text, std::string_view path, const SecretString& password,
                     SignatureArea& area) {
  std::optional<Bytes> blob = ReadWholeFile(path);
  if (!blob) return false;
  return SignWithPFXBlob(text, *blob, password, area);
}

}  // namespace vq::signing
