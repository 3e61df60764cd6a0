#include "alglib/subject_field.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "alglib/x509_table.h"

namespace vq::alglib {
namespace {

// The lookup reads the attribute into a zero-filled buffer of this size and the library's room.
constexpr int kFieldRoom = 100;

bool LookUp(const X509Table& table, ByteSpan der, const char* shortName, char* text, int& length) {
  if (!table.d2i_X509 || !table.X509_free || !table.X509_get_subject_name || !table.OBJ_txt2nid ||
      !table.X509_NAME_get_text_by_NID) {
    return false;
  }
  if (shortName == nullptr || der.size() > static_cast<std::size_t>(LONG_MAX)) return false;

  const unsigned char* in = der.data();
  auto release = [&table](lib::X509* certificate) { table.X509_free(certificate); };
  std::unique_ptr<lib::X509, decltype(release)> certificate(
      table.d2i_X509(nullptr, &in, static_cast<long>(der.size())), release);
  if (!certificate) {
    if (table.ERR_clear_error) table.ERR_clear_error();
    return false;
  }
  const lib::X509_NAME* subject = table.X509_get_subject_name(certificate.get());
  if (subject == nullptr) return false;
  const int nid = table.OBJ_txt2nid(shortName);
  if (nid == 0) return false;

  char field[kFieldRoom] = {};
  const int result = table.X509_NAME_get_text_by_NID(subject, nid, field, kFieldRoom);
  if (text != nullptr && length > 0) {
    std::memcpy(text, field, static_cast<std::size_t>(std::min(length, kFieldRoom)));
  }
  length = result;
  return true;
}

}  // namespace

bool GetSubjectFieldText(ByteSpan der, const char* shortName, char* text, int& length) {
  // The whole bind-look-up-release sequence holds the table's lock: the bridge runs sessions on
  // several threads, and one lookup's release must not pull the entries from another's.
  std::unique_lock lock = X509TableLock();
  LoadX509Table(lock);
  const bool found = LookUp(CurrentX509Table(lock), der, shortName, text, length);
  FreeX509Table(lock);
  return found;
}

}  // namespace vq::alglib
