// Private files on Windows. The new file gets a protected access list that grants its owner alone
// full access (nothing inherited from the folder), and replaces the target with MoveFileExW, which
// either leaves the old file or puts the new one in its place.
#include <aclapi.h>
#include <sddl.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "platform/common/private_file.h"
#include "platform/common/temp_suffix.h"

namespace vq {
namespace {

// The step, the file and the thread's last error; called before anything else can change it.
ErrorText Describe(const char* step, const std::filesystem::path& file) {
  return ErrorText(std::string(step) + " " + file.string() + ": error " +
                   std::to_string(GetLastError()));
}

struct LocalFreeDeleter {
  void operator()(void* p) const { LocalFree(p); }
};

// The current user's SID, as the process token names it.
std::vector<std::uint8_t> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  std::vector<std::uint8_t> sid;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID p = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    sid.assign(static_cast<std::uint8_t*>(p), static_cast<std::uint8_t*>(p) + GetLengthSid(p));
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

// The per-user data folder lies in the profile, whose access list the folders made here inherit.
Result<void, ErrorText> CreatePrivateDirectories(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec))
    return ErrorText("cannot create " + dir.string());
  return {};
}

Result<void, ErrorText> WritePrivateFile(const std::filesystem::path& file,
                                         std::string_view content) {
  std::filesystem::path dir = file.parent_path();
  if (!dir.empty()) {
    if (auto made = CreatePrivateDirectories(dir); !made) return made;
  }
  // Protected DACL, one entry: full access for this user.
  std::vector<std::uint8_t> me = CurrentUserSid();
  wchar_t* sidText = nullptr;
  if (me.empty() || !ConvertSidToStringSidW(me.data(), &sidText))
    return Describe("cannot make the access list of", file);
  const std::wstring sddl = std::wstring(L"D:P(A;;FA;;;") + sidText + L")";
  LocalFree(sidText);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return Describe("cannot make the access list of", file);
  std::unique_ptr<void, LocalFreeDeleter> sdOwner(sd);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  std::filesystem::path temp = file;
  temp += TempSuffix();
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Describe("cannot create", temp);
  const char* data = content.data();
  std::size_t left = content.size();
  bool ok = true;
  while (ok && left > 0) {
    DWORD n = 0;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    ok = WriteFile(h, data, chunk, &n, nullptr) && n > 0;
    data += n;
    left -= n;
  }
  ok = ok && FlushFileBuffers(h);
  if (!CloseHandle(h)) ok = false;
  if (!ok) {
    ErrorText failure = Describe("cannot write", temp);
    DeleteFileW(temp.c_str());
    return failure;
  }
  if (!MoveFileExW(temp.c_str(), file.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ErrorText failure = Describe("cannot replace", file);
    DeleteFileW(temp.c_str());
    return failure;
  }
  return {};
}

bool IsPrivateFile(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return false;
  std::unique_ptr<void, LocalFreeDeleter> sdOwner(sd);
  std::vector<std::uint8_t> me = CurrentUserSid();
  if (me.empty() || owner == nullptr || !EqualSid(owner, me.data()) || dacl == nullptr)
    return false;
  // Every entry that allows anything must be the owner's.
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (!EqualSid(sid, me.data())) return false;
  }
  return true;
}

}  // namespace vq
