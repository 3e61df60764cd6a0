/*
 * Writes and removes the registry keys through which COM finds the control, its interface and its
 * type library. RegisterServer runs three steps in order, class, categories and type library,
 * inside one transaction; each step is a chain of Put calls that stops at the first failure, and
 * leaving without Commit undoes what was written. UnregisterServer also works in one transaction
 * but carries on past single failures.
 */
#include "control/registration.h"

#include "control/interface/guids.h"
#include "platform/automation/com_types.h"
#include "platform/registry/registry.h"

namespace vq::control {
namespace {

using registry::Key;
using registry::Status;

constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHresult(0x8002801C);

constexpr const char* kClassName = "VQ_TovrinL Class";
constexpr const char* kCatSafeForScripting = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr const char* kCatSafeForInitializing = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
constexpr const char* kAutomationMarshaler = "{00020424-0000-0000-C000-000000000046}";
constexpr const char* kTypeLibHelpText = "VQ_Tovrin 1.0 Type Library";
constexpr const char* kTypeLibLocaleKey = "409";

std::string ClassKey() {
  return std::string("CLSID\\") + kClsidText;
}
std::string TypeLibKey() {
  return std::string("TypeLib\\") + kLibidText;
}
std::string InterfaceKey() {
  return std::string("Interface\\") + kIidText;
}

// Writes one value (or, with no name, only the key) below `base`.
bool Put(const Key& base, const std::string& path, const char* name = nullptr,
         std::string_view data = {}) {
  // Missing parents come into being with the key: putting a category also makes "Implemented
  // Categories".
  auto key = base.CreateSubkey(path);
  if (!key) return false;
  // A null name means the key only; an empty name, which the callers pass as "", means the key's
  // default value.
  return name == nullptr || key->SetValue(name, data) == Status::Ok;
}

// Removal in which a key that is not there counts as removed.
bool Remove(const Key& base, const std::string& path) {
  Status st = base.DeleteSubkeyTree(path);
  return st == Status::Ok || st == Status::NotFound;
}

bool WriteScript(const Key& hkcr, const std::string& modulePath) {
  const std::string cls = ClassKey();
  bool ok = Put(hkcr, kProgId, "", kClassName) &&
            Put(hkcr, std::string(kProgId) + "\\CLSID", "", kClsidText) &&
            Put(hkcr, kVersionIndependentProgId, "", kClassName) &&
            Put(hkcr, std::string(kVersionIndependentProgId) + "\\CLSID", "", kClsidText) &&
            Put(hkcr, std::string(kVersionIndependentProgId) + "\\CurVer", "", kProgId) &&
            Put(hkcr, "CLSID");
  // ForceRemove: whatever an earlier registration left under the class goes first.
  ok = ok && Remove(hkcr, cls);
  // Must come after the removal above, which would otherwise take these values with it.
  return ok && Put(hkcr, cls, "", kClassName) && Put(hkcr, cls + "\\ProgID", "", kProgId) &&
         Put(hkcr, cls + "\\VersionIndependentProgID", "", kVersionIndependentProgId) &&
         Put(hkcr, cls + "\\Programmable") && Put(hkcr, cls + "\\InprocServer32", "", modulePath) &&
         Put(hkcr, cls + "\\InprocServer32", "ThreadingModel", "Apartment") &&
         Put(hkcr, cls + "\\TypeLib", "", kLibidText);
}

bool WriteCategories(const Key& hkcr) {
  const std::string base = ClassKey() + "\\Implemented Categories\\";
  return Put(hkcr, base + kCatSafeForScripting) && Put(hkcr, base + kCatSafeForInitializing);
}

bool WriteTypeLib(const Key& hkcr, const std::string& modulePath) {
  const std::string version = TypeLibKey() + "\\1.0";
  // The help directory is the path cut right after its last separator.
  const auto sep = modulePath.find_last_of("\\/:");
  // "/opt/vq/lib/x.so" gives "/opt/vq/lib/"; a bare file name gives an empty directory.
  const std::string helpDir =
      sep == std::string::npos ? std::string() : modulePath.substr(0, sep + 1);
  const std::string iface = InterfaceKey();
  return Put(hkcr, version, "", kTypeLibHelpText) && Put(hkcr, version + "\\FLAGS", "", "0") &&
         Put(hkcr, version + "\\HELPDIR", "", helpDir) &&
         Put(hkcr, version + "\\" + kTypeLibLocaleKey + "\\" + std::string(TypeLibPlatformKey()),
             "", modulePath) &&
         Put(hkcr, iface, "", "IVQ_TovrinL") &&
         Put(hkcr, iface + "\\ProxyStubClsid", "", kAutomationMarshaler) &&
         Put(hkcr, iface + "\\ProxyStubClsid32", "", kAutomationMarshaler) &&
         Put(hkcr, iface + "\\TypeLib", "", kLibidText) &&
         Put(hkcr, iface + "\\TypeLib", "Version", "1.0");
}

}  // namespace

std::string InprocServerKey() {
  return ClassKey() + "\\InprocServer32";
}

std::string_view TypeLibPlatformKey() {
  // The pointer size of this build decides, so 32-bit and 64-bit modules register their paths
  // under different keys.
  return sizeof(void*) == 8 ? "linux64" : "linux32";
}

std::int32_t RegisterServer(const std::string& modulePath) {
  // Refused before the registry is opened, so an empty path cannot replace an existing
  // registration.
  if (modulePath.empty()) return E_FAIL;
  auto hkcr = Key::Open(registry::HKEY_CLASSES_ROOT);
  if (!hkcr) return E_FAIL;
  // Begins before the first write, since WriteScript also deletes the old class key; a later
  // failure must bring that key back.
  registry::Transaction tx(*hkcr);
  if (tx.status() != Status::Ok) return E_FAIL;
  if (!WriteScript(*hkcr, modulePath)) return E_FAIL;
  if (!WriteCategories(*hkcr)) return E_FAIL;
  // Only this step has its own status, yet its failure also drops the class and category keys
  // written before it.
  if (!WriteTypeLib(*hkcr, modulePath)) return TYPE_E_REGISTRYACCESS;
  // Nothing counts as registered until Commit succeeds.
  return tx.Commit() == Status::Ok ? S_OK : E_FAIL;
}

std::int32_t UnregisterServer() {
  auto hkcr = Key::Open(registry::HKEY_CLASSES_ROOT);
  if (!hkcr) return E_FAIL;
  registry::Transaction tx(*hkcr);
  if (tx.status() != Status::Ok) return E_FAIL;
  // Each removal is tried whatever became of the one before, as the platform's unregistration
  // ignores them one by one.
  Remove(*hkcr, kProgId);
  Remove(*hkcr, kVersionIndependentProgId);
  Remove(*hkcr, ClassKey());  // with its categories; "CLSID" stays
  Remove(*hkcr, TypeLibKey() + "\\1.0");
  // Looked at only after "1.0" is gone: with a "2.0" beside it the library key stays, without one
  // it goes as well. A library key that is absent is skipped.
  if (auto lib = hkcr->OpenSubkey(TypeLibKey());
      lib && lib->Subkeys() == std::vector<std::string>{})
    Remove(*hkcr, TypeLibKey());  // no other version of the library is registered
  Remove(*hkcr, InterfaceKey());
  // The single removals report nothing; from here the outcome rests on Commit alone.
  return tx.Commit() == Status::Ok ? S_OK : E_FAIL;
}

}  // namespace vq::control
