/* vq_c_client: the same as the C++ example, in C, through the function table of vq_tovrin.h.
 *
 *   cc main.c $(pkg-config --cflags --libs vq_tovrin) -o vq_c_client
 *   ./vq_c_client "$(pkg-config --variable=module vq_tovrin)"
 */
#include <dlfcn.h>
#include <stdio.h>
#include <vq_tovrin.h>

/* Each step needs the one before it: the loaded module gives the entry point, that gives the
   factory, and the factory gives the control whose members are called. A missing argument exits
   with 2, a failure up to the creation of the control with 1. */
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  /* Filled through a void** because ISO C defines no conversion from dlsym's object pointer to a
     function pointer. */
  VQ_DllGetClassObjectFn getClassObject;
  *(void**)&getClassObject = dlsym(module, "DllGetClassObject");
  VQ_IClassFactory* factory = NULL;
  if (getClassObject == NULL ||
      getClassObject(&VQ_CLSID_VQ_TovrinL, &VQ_IID_IClassFactory, (void**)&factory) != 0) {
    fprintf(stderr, "no class object\n");
    return 1;
  }
  VQ_IVQ_TovrinL* control = NULL;
  VQ_HRESULT hr =
      factory->lpVtbl->CreateInstance(factory, NULL, &VQ_IID_IVQ_TovrinL, (void**)&control);
  /* Released before hr is tested, so the failure path drops the factory too. */
  factory->lpVtbl->Release(factory);
  if (hr != 0) {
    fprintf(stderr, "CreateInstance failed\n");
    return 1;
  }
  VQ_BSTR version = NULL;
  control->lpVtbl->VQGetVersion(control, &version);
  /* The cast keeps the low byte of each UTF-16 unit, so only ASCII prints correctly; a NULL string
     has length 0 and prints just the newline. */
  for (uint32_t i = 0; i < SysStringLen(version); ++i) putchar((char)version[i]);
  putchar('\n');
  SysFreeString(version);

  int16_t code = 0;
  /* NULL counts as the empty string. */
  hr = control->lpVtbl->put_VQ_ContainerName(control, NULL);
  control->lpVtbl->get_LastResultCode(control, &code);
  fprintf(stderr, "VQ_ContainerName(\"\"): hresult %d, LastResultCode %d\n", (int)hr, (int)code);
  control->lpVtbl->Release(control);
  return 0;
}
