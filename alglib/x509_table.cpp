#include "alglib/x509_table.h"

#include <cassert>
#include <cstring>

#include "alglib/library_file.h"
#include "alglib/static_instance.h"

namespace vq::alglib {
namespace {

// OpenSSL 1.1 renamed the untyped stack functions (the sk_* names are macros for OPENSSL_sk_*
// since) and OpenSSL 3 dropped CRYPTO_mem_ctrl with the memory debugging it served; none of
// these is called, so the missing one simply stays null.
constexpr std::array<X509EntryName, kX509EntryCount> kNames{{
    {"CRYPTO_mem_ctrl", "CRYPTO_mem_ctrl"},
    {"EVP_PKEY_new", "EVP_PKEY_new"},
    {"RSA_generate_key", "RSA_generate_key"},
    {"EVP_PKEY_assign", "EVP_PKEY_assign"},
    {"X509_REQ_set_pubkey", "X509_REQ_set_pubkey"},
    {"X509_NAME_add_entry_by_txt", "X509_NAME_add_entry_by_txt"},
    {"sk_new_null", "OPENSSL_sk_new_null"},
    {"OBJ_create", "OBJ_create"},
    {"X509V3_EXT_add_alias", "X509V3_EXT_add_alias"},
    {"X509_REQ_add_extensions", "X509_REQ_add_extensions"},
    {"sk_pop_free", "OPENSSL_sk_pop_free"},
    {"X509_REQ_sign", "X509_REQ_sign"},
    {"X509V3_EXT_conf_nid", "X509V3_EXT_conf_nid"},
    {"X509_EXTENSION_free", "X509_EXTENSION_free"},
    {"EVP_md5", "EVP_md5"},
    {"X509_REQ_new", "X509_REQ_new"},
    {"sk_push", "OPENSSL_sk_push"},
    {"ASN1_STRING_type_new", "ASN1_STRING_type_new"},
    {"X509_new", "X509_new"},
    {"sk_num", "OPENSSL_sk_num"},
    {"ASN1_INTEGER_set", "ASN1_INTEGER_set"},
    {"X509_set_subject_name", "X509_set_subject_name"},
    {"X509_set_issuer_name", "X509_set_issuer_name"},
    {"X509_gmtime_adj", "X509_gmtime_adj"},
    {"X509_set_pubkey", "X509_set_pubkey"},
    {"X509_REQ_get_pubkey", "X509_REQ_get_pubkey"},
    {"X509_sign", "X509_sign"},
    {"X509_free", "X509_free"},
    {"X509_NAME_dup", "X509_NAME_dup"},
    {"X509_set_version", "X509_set_version"},
    {"X509_get_serialNumber", "X509_get_serialNumber"},
    {"X509_get_subject_name", "X509_get_subject_name"},
    {"EVP_PKEY_free", "EVP_PKEY_free"},
    {"X509_REQ_verify", "X509_REQ_verify"},
    {"X509_REQ_get_extensions", "X509_REQ_get_extensions"},
    {"X509_add_ext", "X509_add_ext"},
    {"EVP_sha1", "EVP_sha1"},
    {"i2d_X509", "i2d_X509"},
    {"ASN1_mbstring_copy", "ASN1_mbstring_copy"},
    {"OBJ_txt2nid", "OBJ_txt2nid"},
    {"X509_NAME_ENTRY_create_by_NID", "X509_NAME_ENTRY_create_by_NID"},
    {"X509_NAME_add_entry", "X509_NAME_add_entry"},
    {"d2i_X509_REQ", "d2i_X509_REQ"},
    {"i2d_X509_REQ", "i2d_X509_REQ"},
    {"d2i_X509", "d2i_X509"},
    {"X509_NAME_get_text_by_NID", "X509_NAME_get_text_by_NID"},
}};

struct TableSlot {
  std::mutex mutex;
  X509Table table;
};

TableSlot& Slot() {
  return StaticInstance<TableSlot>();
}

void* Address(const X509Table& table, const char* name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (std::strcmp(kNames[i].name, name) == 0) return table.addresses[i];
  }
  return nullptr;
}

template <typename Function>
Function Typed(const X509Table& table, const char* name) {
  return reinterpret_cast<Function>(Address(table, name));
}

}  // namespace

const std::array<X509EntryName, kX509EntryCount>& X509EntryNames() {
  return kNames;
}

std::unique_lock<std::mutex> X509TableLock() {
  return std::unique_lock(Slot().mutex);
}

void LoadX509Table(const std::unique_lock<std::mutex>& lock) {
  assert(lock.owns_lock() && lock.mutex() == &Slot().mutex);
  (void)lock;
  X509Table& table = Slot().table;
  table = X509Table{};
  table.library = dynlib::LoadLibrary(AlgorithmLibraryFile());
  if (!table.library) return;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    table.addresses[i] = dynlib::GetProcAddress(table.library, kNames[i].exportedAs);
  }
  table.d2i_X509 = Typed<lib::d2i_X509_fn>(table, "d2i_X509");
  table.X509_get_subject_name =
      Typed<lib::X509_get_subject_name_fn>(table, "X509_get_subject_name");
  table.OBJ_txt2nid = Typed<lib::OBJ_txt2nid_fn>(table, "OBJ_txt2nid");
  table.X509_NAME_get_text_by_NID =
      Typed<lib::X509_NAME_get_text_by_NID_fn>(table, "X509_NAME_get_text_by_NID");
  table.X509_free = Typed<lib::X509_free_fn>(table, "X509_free");
  table.ERR_clear_error =
      dynlib::GetProcAddressAs<lib::ERR_clear_error_fn>(table.library, "ERR_clear_error");
}

void FreeX509Table(const std::unique_lock<std::mutex>& lock) {
  assert(lock.owns_lock() && lock.mutex() == &Slot().mutex);
  (void)lock;
  Slot().table = X509Table{};  // the handle's release is the library's FreeLibrary
}

const X509Table& CurrentX509Table(const std::unique_lock<std::mutex>& lock) {
  assert(lock.owns_lock() && lock.mutex() == &Slot().mutex);
  (void)lock;
  return Slot().table;
}

}  // namespace vq::alglib
