/*
 * Prepares a SoftHSM2 token for use through PKCS#11. The configuration file has to be in place
 * before the module is initialised, because it tells SoftHSM2 where its tokens live. After that a
 * token is looked up by label, and if there is none a free slot is initialised, found again and
 * given its user PIN. The PIN step also stands alone, so that a token left without a user PIN can
 * be completed later.
 */
#include "platform/provider/soft_token.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/common/private_file.h"
#include "platform/common/unique_fd.h"
#include "platform/provider/ck_rv_status.h"

namespace vq::provider::detail {
namespace {

// Asks for the count first and the ids second. The list may shrink between the calls, hence the
// final resize; if it grows, the second call reports a buffer that is too small and the result is
// empty.
std::vector<CK_SLOT_ID> Slots(CK_FUNCTION_LIST* f, bool withToken) {
  CK_ULONG count = 0;
  if (f->C_GetSlotList(withToken ? CK_TRUE : CK_FALSE, nullptr, &count) != CKR_OK) return {};
  std::vector<CK_SLOT_ID> slots(count);
  if (f->C_GetSlotList(withToken ? CK_TRUE : CK_FALSE, slots.data(), &count) != CKR_OK) return {};
  slots.resize(count);
  return slots;
}

// PKCS#11 declares the PIN parameter without const, which is the only reason for the cast.
CK_RV Login(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, CK_USER_TYPE who,
            const SecretString& pin) {
  return f->C_Login(session, who, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.c_str())),
                    static_cast<CK_ULONG>(pin.size()));
}

}  // namespace

std::optional<std::string> WriteSoftTokenConfig(const std::filesystem::path& directory) {
  const std::string dir = directory.string();
  // The file format is line based: a directory name that breaks a line cannot be written.
  if (dir.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  if (!CreatePrivateDirectories(directory)) return std::nullopt;
  ::chmod(dir.c_str(), 0700);

  std::ostringstream text;
  text << "# SoftHSM2 configuration of the VQ_Tovrin soft token, written by VQ_Tovrin.\n"
       << "directories.tokendir = " << dir << "\n"
       << "objectstore.backend = file\n"
       << "log.level = ERROR\n"
       << "slots.removable = false\n";
  const std::filesystem::path file = directory / kSoftHsmConfigName;
  {
    // A file that already holds exactly this text is left untouched; one that is absent or
    // unreadable falls through to the write.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream current;
    current << in.rdbuf();
    if (in && current.str() == text.str()) return file.string();
  }
  // The text goes to a second file in the same directory, and the rename then replaces the old one
  // in a single step. Another process reading the configuration sees the old text or the new, not
  // half of it.
  const std::filesystem::path temporary = directory / (std::string(kSoftHsmConfigName) + ".new");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text.str();
    // Flushing here brings out write errors, such as a full disk, before the rename can replace a
    // good file.
    if (!out.flush()) return std::nullopt;
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) return std::nullopt;
  return file.string();
}

std::optional<CK_SLOT_ID> FindTokenSlot(CK_FUNCTION_LIST* f,
                                        const std::optional<std::string>& label) {
  std::optional<std::vector<CK_UTF8CHAR>> padded;
  if (label) {
    // PKCS#11 labels are fixed fields filled up with blanks and without a terminating zero.
    // Comparing the whole padded field keeps "vq" from matching a token called "vq2".
    padded = p11::PaddedLabel(*label);
    if (!padded) return std::nullopt;
  }
  for (CK_SLOT_ID slot : Slots(f, true)) {
    CK_TOKEN_INFO info{};
    if (f->C_GetTokenInfo(slot, &info) != CKR_OK) continue;
    // SoftHSM2 also lists its free, uninitialised slot; without this test a search without a label
    // could return it.
    if (!(info.flags & CKF_TOKEN_INITIALIZED)) continue;
    if (!padded || std::equal(padded->begin(), padded->end(), info.label)) return slot;
  }
  return std::nullopt;
}

Status CreateSoftToken(CK_FUNCTION_LIST* f, std::string_view label,
                       const SoftTokenSettings& settings) {
  auto padded = p11::PaddedLabel(label);
  if (!padded) return Status::BadData;
  const std::string lockFile = (settings.directory / ".vq_tovrin.lock").string();
  // The lock belongs to the open descriptor and is held until this function returns, so it also
  // covers setting the user PIN. The file itself stays behind.
  UniqueFd lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock || ::flock(lock.get(), LOCK_EX) != 0) return Status::Failed;

  // C_InitToken re-initialises a token that exists, so only a slot without one is taken; SoftHSM2
  // always offers one such slot. No session is open on it, as C_InitToken requires.
  std::optional<CK_SLOT_ID> freeSlot;
  for (CK_SLOT_ID slot : Slots(f, false)) {
    CK_TOKEN_INFO info{};
    if (f->C_GetTokenInfo(slot, &info) == CKR_OK && !(info.flags & CKF_TOKEN_INITIALIZED)) {
      freeSlot = slot;
      break;
    }
  }
  if (!freeSlot) return Status::TokenUnavailable;
  // This call sets the SO PIN and the label but no user PIN, which EnsureSoftTokenUserPin adds at
  // the end.
  CK_RV rv = f->C_InitToken(
      *freeSlot, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(settings.initialSoPin.c_str())),
      static_cast<CK_ULONG>(settings.initialSoPin.size()), padded->data());
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  // An initialised token may answer on another slot id: find it again by its label.
  std::optional<CK_SLOT_ID> slot = FindTokenSlot(f, std::string(label));
  if (!slot) return Status::TokenUnavailable;
  return EnsureSoftTokenUserPin(f, *slot, settings);
}

Status EnsureSoftTokenUserPin(CK_FUNCTION_LIST* f, CK_SLOT_ID slot,
                              const SoftTokenSettings& settings) {
  CK_TOKEN_INFO info{};
  CK_RV rv = f->C_GetTokenInfo(slot, &info);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  // A user PIN that is already set is left alone, so repeated calls, as OpenToken makes right
  // after a creation, change nothing.
  if (info.flags & CKF_USER_PIN_INITIALIZED) return Status::Ok;
  p11::UniqueSession session;
  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  // C_InitPIN needs a read-write session with the SO logged in.
  rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &handle);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  // From here the session object owns the handle, so the error returns below close it too.
  session.reset({f, handle});
  rv = Login(f, handle, CKU_SO, settings.initialSoPin);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  rv = f->C_InitPIN(handle,
                    reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(settings.initialPin.c_str())),
                    static_cast<CK_ULONG>(settings.initialPin.size()));
  // Login state is shared by all the application's sessions on the token, so the SO is logged out
  // even when C_InitPIN failed. The result returned is still that of C_InitPIN.
  f->C_Logout(handle);
  return StatusFromCkRv(rv);
}

}  // namespace vq::provider::detail
