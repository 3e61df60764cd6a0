#include "platform/provider/token_connection.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/common/unique_resource.h"
#include "platform/provider/ck_rv_status.h"
#include "platform/provider/module_discovery.h"
#include "platform/provider/soft_token.h"

namespace vq::provider::detail {
namespace {

constexpr const char* kSoftHsmConfigVariable = "SOFTHSM2_CONF";

}  // namespace

struct Module {
  std::string path;
  // Never closed: see LoadModule.
  void* library = nullptr;
  CK_FUNCTION_LIST* functions = nullptr;
  bool initialised = false;
  bool ownsInitialisation = false;           // false: someone else in the process initialised it
  std::optional<std::string> configFile;     // SOFTHSM2_CONF at C_Initialize
  std::filesystem::path softTokenDirectory;  // the directory that configFile names, if ours
  std::atomic<int> openContexts{0};
  std::map<std::optional<std::string>, std::shared_ptr<Token>> tokens;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::unique_ptr<Module>> modules;  // by the library's canonical path
  std::map<std::string, Module*> byName;                   // by every name it was asked for
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void Finalize(Module& module);

// Finalises the modules and frees what we hold of them when the process exits. A module with a
// context still open is left alone rather than pulled from under it.
void FinalizeModulesAtExit() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (auto it = registry.modules.begin(); it != registry.modules.end();) {
    if (it->second->openContexts.load() > 0) {
      // Leaked on purpose: its memory stays with the module that still uses it.
      static_cast<void>(it->second.release());
      ++it;
      continue;
    }
    if (it->second->initialised) Finalize(*it->second);
    it = registry.modules.erase(it);
    registry.byName.clear();
  }
}

// Registered again after every C_Initialize: exit handlers run in the reverse order of their
// registration, so the one registered last runs before the exit handlers and static destructors
// of every module initialised so far (SoftHSM2 keeps its state in such statics) and finalises them
// all; the runs after it find nothing left to do.
void FinalizeAtExitBeforeTheModules() {
  std::atexit(FinalizeModulesAtExit);
}

Status LoadModule(Registry& registry, const std::string& named, Module*& out) {
  // One library under two names (p11-kit's registry often names a link) is one module: it is
  // initialised and finalised once.
  if (auto it = registry.byName.find(named); it != registry.byName.end()) {
    out = it->second;
    return Status::Ok;
  }
  std::error_code error;
  std::string path = std::filesystem::weakly_canonical(named, error).string();
  if (error || path.empty()) path = named;
  if (auto it = registry.modules.find(path); it != registry.modules.end()) {
    out = it->second.get();
    registry.byName.emplace(named, out);
    return Status::Ok;
  }
  // RTLD_NODELETE, and no dlclose ever: a module may leave threads (OpenSC's reader monitor),
  // exit handlers and thread-key destructors behind that run after C_Finalize, and a module
  // finalised inside our own unloading has been seen to pull libraries from under itself
  // (opencryptoki's slot libraries). Mapped once, a module stays until the process ends.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) return Status::NoProvider;
  auto getFunctionList =
      reinterpret_cast<CK_C_GetFunctionList>(::dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* functions = nullptr;
  if (getFunctionList == nullptr || getFunctionList(&functions) != CKR_OK || functions == nullptr)
    return Status::NoProvider;
  auto module = std::make_unique<Module>();
  module->path = path;
  module->library = library;
  module->functions = functions;
  out = module.get();
  registry.byName.emplace(named, out);
  registry.modules.emplace(path, std::move(module));
  return Status::Ok;
}

void Finalize(Module& module) {
  for (auto& [label, token] : module.tokens) {
    token->keepAlive.release();  // C_Finalize closes every session
    token->pin = SecretString();
    token->Forget();
  }
  module.tokens.clear();
  if (module.ownsInitialisation) module.functions->C_Finalize(nullptr);
  module.initialised = false;
  module.ownsInitialisation = false;
  module.configFile.reset();
  module.softTokenDirectory.clear();
}

Status Initialize(Module& module, const std::optional<std::string>& configFile) {
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  CK_RV rv = module.functions->C_Initialize(&args);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return StatusFromCkRv(rv);
  module.initialised = true;
  module.ownsInitialisation = rv == CKR_OK;
  module.configFile = configFile;
  return Status::Ok;
}

bool SessionAlive(const Token& token) {
  if (!token.keepAlive) return false;
  CK_SESSION_INFO info{};
  return token.functions->C_GetSessionInfo(token.keepAlive.get().handle, &info) == CKR_OK &&
         info.slotID == token.slot;
}

}  // namespace

TokenLease::TokenLease(std::shared_ptr<Token> token) : token_(std::move(token)) {
  token_->module->openContexts.fetch_add(1);
}

TokenLease::~TokenLease() {
  token_->module->openContexts.fetch_sub(1);
}

Result<CK_FUNCTION_LIST*, Status> InitializedModule(const std::string& path) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  Module* module = nullptr;
  if (Status s = LoadModule(registry, path, module); s != Status::Ok) return s;
  if (!module->initialised) {
    if (Status s = Initialize(*module, std::nullopt); s != Status::Ok) return s;
    FinalizeAtExitBeforeTheModules();
  }
  return module->functions;
}

Status OpenToken(const ProviderEntry& entry, std::unique_ptr<TokenLease>& lease) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  Module* module = nullptr;
  if (Status s = LoadModule(registry, entry.module, module); s != Status::Ok) return s;

  // Which SoftHSM2 configuration this entry wants: the user's own SOFTHSM2_CONF as it stands
  // (then no token is created for them), else ours for the soft token's directory.
  std::optional<std::string> wantedConfig = module->configFile;
  // The soft token's PINs are read only when a token is made or mended, not on every context.
  std::optional<std::filesystem::path> soft;
  if (entry.softToken) {
    const char* current = std::getenv(kSoftHsmConfigVariable);
    if (current != nullptr) {
      wantedConfig = std::string(current);
    } else {
      soft = ReadSoftTokenDirectory();
      // The file in force needs no rewriting while the directory stays the same.
      if (!module->initialised || module->softTokenDirectory != *soft) {
        wantedConfig = WriteSoftTokenConfig(*soft);
        if (!wantedConfig) return Status::Failed;
      }
    }
  }
  if (module->initialised && wantedConfig != module->configFile) {
    if (module->openContexts.load() > 0 || !module->ownsInitialisation) return Status::Busy;
    Finalize(*module);
  }
  if (!module->initialised) {
    // SoftHSM2 reads SOFTHSM2_CONF in C_Initialize only; the variable is set for that call and
    // removed again, so that it never leaks into the environment of programs we start.
    if (soft) ::setenv(kSoftHsmConfigVariable, wantedConfig->c_str(), 1);
    Status s = Initialize(*module, wantedConfig);
    if (soft) ::unsetenv(kSoftHsmConfigVariable);
    if (s != Status::Ok) return s;
    module->softTokenDirectory = soft ? *soft : std::filesystem::path();
    FinalizeAtExitBeforeTheModules();
  }

  std::shared_ptr<Token>& token =
      module->tokens[entry.tokenUri ? std::optional<std::string>("uri " + *entry.tokenUri)
                                    : entry.tokenLabel];
  if (!token) {
    token = std::make_shared<Token>();
    token->module = module;
    token->functions = module->functions;
    token->label = entry.tokenLabel;
  }
  std::lock_guard tokenLock(token->mutex);
  if (!SessionAlive(*token)) {
    token->keepAlive.reset();
    token->pin = SecretString();
    std::optional<CK_SLOT_ID> slot =
        entry.tokenUri ? FindTokenSlotByUri(module->functions, *entry.tokenUri)
                       : FindTokenSlot(module->functions, token->label);
    std::optional<SoftTokenSettings> softSettings;
    if (soft) softSettings = ReadSoftTokenSettings();
    if (!slot && soft && token->label) {
      if (Status s = CreateSoftToken(module->functions, *token->label, *softSettings);
          s != Status::Ok)
        return s;
      slot = FindTokenSlot(module->functions, token->label);
    }
    if (!slot) return Status::TokenUnavailable;
    if (soft) {
      if (Status s = EnsureSoftTokenUserPin(module->functions, *slot, *softSettings);
          s != Status::Ok)
        return s;
    }
    CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
    CK_RV rv = module->functions->C_OpenSession(*slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                                nullptr, nullptr, &handle);
    token->readOnly = rv == CKR_TOKEN_WRITE_PROTECTED;
    if (token->readOnly)
      rv = module->functions->C_OpenSession(*slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
    if (rv != CKR_OK) return StatusFromCkRv(rv);
    token->keepAlive.reset({module->functions, handle});
    token->slot = *slot;
    token->Forget();
  }
  lease = std::make_unique<TokenLease>(token);
  return Status::Ok;
}

}  // namespace vq::provider::detail
