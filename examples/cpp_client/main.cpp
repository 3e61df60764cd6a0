// vq_version_client: loads the VQ_Tovrin module, creates its control through the class object and
// calls two members through the function table: VQGetVersion, and VQ_ContainerName with an empty
// name to show how an outcome is read back from LastResultCode.
//
//   vq_version_client [MODULE]     (default: the module of the installation it was built with)
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vq_tovrin.hpp>

namespace {

std::string Narrow(BSTR s) {  // the texts of this example are ASCII
  std::string out;
  for (std::uint32_t i = 0; i < SysStringLen(s); ++i) out += static_cast<char>(s[i]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = argc > 1 ? argv[1] : VQ_TOVRIN_MODULE;
  void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", file, dlerror());
    return 1;
  }
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(module, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  if (getClassObject == nullptr || getClassObject(vq::control::CLSID_VQ_TovrinL, IID_IClassFactory,
                                                  reinterpret_cast<void**>(&factory)) != S_OK) {
    std::fprintf(stderr, "%s has no class object for VQ_TovrinL\n", file);
    return 1;
  }
  IVQ_TovrinL* control = nullptr;
  HRESULT hr = factory->CreateInstance(nullptr, vq::control::IID_IVQ_TovrinL,
                                       reinterpret_cast<void**>(&control));
  factory->Release();
  if (FAILED(hr)) {
    std::fprintf(stderr, "CreateInstance failed: 0x%08X\n", static_cast<unsigned>(hr));
    return 1;
  }

  BSTR version = nullptr;
  control->VQGetVersion(&version);
  std::printf("%s\n", Narrow(version).c_str());
  SysFreeString(version);

  // An empty container name is refused: S_FALSE, and LastResultCode -1.
  hr = control->put_VQ_ContainerName(nullptr);
  SHORT code = 0;
  control->get_LastResultCode(&code);
  std::fprintf(stderr, "VQ_ContainerName(\"\"): hresult %d, LastResultCode %d\n", hr, code);

  control->Release();
  return 0;  // the module stays loaded: the process is ending anyway
}
