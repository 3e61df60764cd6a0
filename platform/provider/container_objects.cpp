#include "platform/provider/container_objects.h"

#include <algorithm>
#include <limits>

#include "platform/common/byte_cursor.h"

namespace vq::provider::detail {
namespace {

constexpr std::uint64_t kFirstOrder = std::uint64_t{1} << 63;

p11::Template& DataObjectsOf(p11::Template& t, std::string_view application) {
  return t.Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_TOKEN, true).Text(CKA_APPLICATION, application);
}

}  // namespace

std::optional<std::vector<ContainerInfo>> ListContainers(p11::SessionRef session, CK_RV* rv) {
  p11::Template match;
  DataObjectsOf(match, kContainerApplication);
  CK_RV r = CKR_OK;
  std::vector<CK_OBJECT_HANDLE> markers = p11::FindObjects(session, match, &r);
  std::vector<ContainerInfo> containers;
  for (CK_OBJECT_HANDLE marker : markers) {
    auto values = p11::GetAttributes(session, marker, {CKA_LABEL, CKA_VALUE}, &r);
    if (!values) break;
    ContainerInfo info{std::string(AsText((*values)[0])), kFirstOrder};
    ByteReader reader((*values)[1]);
    if (auto order = reader.U32BE(); order && reader.remaining() == 4)
      info.order = (std::uint64_t{*order} << 32) | *reader.U32BE();
    containers.push_back(std::move(info));
  }
  if (rv != nullptr) *rv = r;
  if (r != CKR_OK) return std::nullopt;
  std::sort(containers.begin(), containers.end(), [](const auto& a, const auto& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  // A marker written twice under one name (two processes racing) names one container.
  containers.erase(std::unique(containers.begin(), containers.end(),
                               [](const auto& a, const auto& b) { return a.name == b.name; }),
                   containers.end());
  return containers;
}

std::uint64_t NewContainerOrder(const std::vector<ContainerInfo>& containers, bool first) {
  if (containers.empty()) return kFirstOrder;
  auto [lowest, highest] =
      std::minmax_element(containers.begin(), containers.end(),
                          [](const auto& a, const auto& b) { return a.order < b.order; });
  if (first) return lowest->order == 0 ? 0 : lowest->order - 1;
  return highest->order == std::numeric_limits<std::uint64_t>::max() ? highest->order
                                                                     : highest->order + 1;
}

std::optional<bool> ContainerExists(p11::SessionRef session, std::string_view name, CK_RV* rv) {
  p11::Template match;
  DataObjectsOf(match, kContainerApplication).Text(CKA_LABEL, name);
  CK_RV r = CKR_OK;
  const bool found = !p11::FindObjects(session, match, &r).empty();
  if (rv != nullptr) *rv = r;
  if (r != CKR_OK) return std::nullopt;
  return found;
}

CK_RV CreateContainerMarker(p11::SessionRef session, std::string_view name, std::uint64_t order) {
  ByteWriter value;
  value.U32BE(static_cast<std::uint32_t>(order >> 32)).U32BE(static_cast<std::uint32_t>(order));
  p11::Template t;
  DataObjectsOf(t, kContainerApplication)
      .Bool(CKA_PRIVATE, false)
      .Text(CKA_LABEL, name)
      .Value(CKA_VALUE, value.bytes());
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  return session.functions->C_CreateObject(session.handle, t.data(), t.size(), &object);
}

Bytes KeyPairId(std::string_view container, std::uint32_t keySpec) {
  ByteWriter id;
  id.U8(static_cast<std::uint8_t>(keySpec)).Text(container);
  return id.Finish();
}

std::vector<CK_OBJECT_HANDLE> FindById(p11::SessionRef session, CK_OBJECT_CLASS objectClass,
                                       ByteSpan id, CK_RV* rv) {
  p11::Template match;
  match.Ulong(CKA_CLASS, objectClass).Bool(CKA_TOKEN, true).Value(CKA_ID, id);
  return p11::FindObjects(session, match, rv);
}

std::vector<CK_OBJECT_HANDLE> FindSeals(p11::SessionRef session, std::string_view container,
                                        CK_RV* rv) {
  p11::Template match;
  DataObjectsOf(match, kSealApplication).Text(CKA_LABEL, container);
  return p11::FindObjects(session, match, rv);
}

CK_RV DestroyContainer(p11::SessionRef session, std::string_view name) {
  std::vector<CK_OBJECT_HANDLE> doomed;
  CK_RV rv = CKR_OK;
  for (std::uint32_t spec : {1u, 2u}) {
    const Bytes id = KeyPairId(name, spec);
    for (CK_OBJECT_CLASS c : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
      auto found = FindById(session, c, id, &rv);
      if (rv != CKR_OK) return rv;
      doomed.insert(doomed.end(), found.begin(), found.end());
    }
  }
  auto seals = FindSeals(session, name, &rv);
  if (rv != CKR_OK) return rv;
  doomed.insert(doomed.end(), seals.begin(), seals.end());
  // The marker goes last: a deletion cut short leaves a container that can be deleted again.
  p11::Template match;
  DataObjectsOf(match, kContainerApplication).Text(CKA_LABEL, name);
  auto markers = p11::FindObjects(session, match, &rv);
  if (rv != CKR_OK) return rv;
  doomed.insert(doomed.end(), markers.begin(), markers.end());
  return p11::DestroyObjects(session, doomed);
}

}  // namespace vq::provider::detail
