/*
 * Reads the objects on a token as a list of containers, and creates, finds and destroys the
 * objects that make one up. ListContainers is the centre: it reads the marker objects first,
 * derives from their names the CKA_IDs that belong to them, then groups the remaining keys and
 * certificates by CKA_ID. FindContainer searches that list, and DestroyContainer takes one of its
 * entries back to object handles through IdOf. The functions keep no state between calls, so what
 * they return depends on the token and on whether the session is logged in.
 */
#include "platform/provider/container_objects.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "platform/common/byte_cursor.h"
#include "platform/provider/ck_rv_status.h"

namespace vq::provider::detail {
namespace {

// The middle of the 64-bit range, which leaves room on both sides: a container put before the
// first gets 2^63 - 1, one put after it 2^63 + 1.
constexpr std::uint64_t kFirstOrder = std::uint64_t{1} << 63;

// Adds the attributes shared by markers and seals, for searching as well as for creating.
// CKA_APPLICATION is what tells the two kinds apart, and keeps out data objects of other software.
p11::Template& DataObjectsOf(p11::Template& t, std::string_view application) {
  return t.Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_TOKEN, true).Text(CKA_APPLICATION, application);
}

// An attribute the token did not give, or one of the wrong size, counts as false, so a missing
// usage never grants one.
bool IsTrue(const std::optional<Bytes>& value) {
  return value && value->size() == sizeof(CK_BBOOL) && (*value)[0] != CK_FALSE;
}

std::string HexOf(ByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// Needs no login, because markers are created as public objects. A failed read of one marker fails
// the whole list.
Result<std::vector<ContainerInfo>, Status> MarkedContainers(p11::SessionRef session) {
  p11::Template match;
  DataObjectsOf(match, kContainerApplication);
  auto markers = p11::FindObjects(session, match);
  if (!markers) return markers.status();
  std::vector<ContainerInfo> containers;
  for (CK_OBJECT_HANDLE marker : *markers) {
    auto values = p11::GetAttributes(session, marker, {CKA_LABEL, CKA_VALUE});
    if (!values) return values.status();
    ContainerInfo info;
    info.name = std::string(AsText((*values)[0]));
    info.marked = true;
    // Stays in force when CKA_VALUE is not exactly 8 bytes, so a marker with an unreadable order
    // key is still listed.
    info.order = kFirstOrder;
    ByteReader reader((*values)[1]);
    // The first read must succeed and leave exactly 4 bytes. Only then is the second read certain
    // to have a value to dereference.
    if (auto order = reader.U32BE(); order && reader.remaining() == 4)
      info.order = (std::uint64_t{*order} << 32) | *reader.U32BE();
    containers.push_back(std::move(info));
  }
  // The name breaks ties, so containers with equal order keys come out in the same order whatever
  // order the token returns them in.
  std::sort(containers.begin(), containers.end(), [](const auto& a, const auto& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  // A marker written twice under one name (two processes racing) names one container.
  containers.erase(std::unique(containers.begin(), containers.end(),
                               [](const auto& a, const auto& b) { return a.name == b.name; }),
                   containers.end());
  return containers;
}

// What one CKA_ID groups: the labels found per class and the usages of its keys.
struct PairGroup {
  // Kept apart per class because the name is chosen by class, and the classes are collected one
  // after another.
  std::optional<std::string> privateLabel, certificateLabel, publicLabel;
  bool hasKey = false;
  bool hasCertificate = false;
  bool signature = false;
  bool exchange = false;
};

// Adds the objects of one class to the groups, and is called once per class on the same map.
// Objects whose CKA_ID is in `ours` belong to a marked container and are skipped, or that pair
// would be listed a second time.
Status CollectClass(p11::SessionRef session, CK_OBJECT_CLASS objectClass,
                    const std::set<Bytes>& ours, std::map<Bytes, PairGroup>& groups) {
  p11::Template match;
  match.Ulong(CKA_CLASS, objectClass).Bool(CKA_TOKEN, true);
  if (objectClass == CKO_CERTIFICATE) match.Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509);
  auto objects = p11::FindObjects(session, match);
  if (!objects) return objects.status();
  const bool isPrivate = objectClass == CKO_PRIVATE_KEY;
  const bool isPublic = objectClass == CKO_PUBLIC_KEY;
  for (CK_OBJECT_HANDLE object : *objects) {
    // The two key queries list their usages in the same order: signature use at index 2, the two
    // exchange uses at 3 and 4. The code below relies on these positions for both classes.
    auto values =
        isPrivate  ? p11::GetOptionalAttributes(session, object,
                                                {CKA_ID, CKA_LABEL, CKA_SIGN, CKA_DECRYPT, CKA_UNWRAP})
        : isPublic ? p11::GetOptionalAttributes(
                         session, object, {CKA_ID, CKA_LABEL, CKA_VERIFY, CKA_ENCRYPT, CKA_WRAP})
                   : p11::GetOptionalAttributes(session, object, {CKA_ID, CKA_LABEL});
    if (!values) {
      // An object that went away between the search and the read is simply not there.
      if (values.status() == Status::NoKey) continue;
      return values.status();
    }
    const std::optional<Bytes>& id = (*values)[0];
    // Without a CKA_ID there is nothing to tie the object to a key pair.
    if (!id || id->empty() || ours.contains(*id)) continue;
    PairGroup& group = groups[*id];
    std::optional<std::string> label;
    if ((*values)[1]) label = std::string(AsText(*(*values)[1]));
    if (objectClass == CKO_CERTIFICATE) {
      group.hasCertificate = true;
      if (!group.certificateLabel) group.certificateLabel = label;
      continue;
    }
    group.hasKey = true;
    (isPrivate ? group.privateLabel : group.publicLabel) = label;
    if (IsTrue((*values)[2])) group.signature = true;
    if (IsTrue((*values)[3]) || IsTrue((*values)[4])) group.exchange = true;
  }
  return Status::Ok;
}

Result<std::vector<ContainerInfo>, Status> KeyPairContainers(p11::SessionRef session,
                                                             const std::set<Bytes>& ours) {
  std::map<Bytes, PairGroup> groups;
  for (CK_OBJECT_CLASS c : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE})
    if (Status s = CollectClass(session, c, ours, groups); s != Status::Ok) return s;
  std::vector<ContainerInfo> containers;
  for (auto& [id, group] : groups) {
    // A group with only a certificate is dropped here, not in CollectClass, since its key may turn
    // up in any of the classes.
    if (!group.hasKey) continue;
    ContainerInfo info;
    // The first label that is present and not empty wins, so an empty label on the private key
    // gives way to that of the certificate.
    for (const auto* label : {&group.privateLabel, &group.certificateLabel, &group.publicLabel}) {
      if (*label && !(*label)->empty()) {
        info.name = **label;
        break;
      }
    }
    // A CKA_ID of the bytes 01 AB gives the name "01ab".
    if (info.name.empty()) info.name = HexOf(id);
    info.pairId = id;
    // A key that states no usage at all is taken for what tokens are mostly issued for.
    info.signature = group.signature || !group.exchange;
    info.exchange = group.exchange;
    info.hasCertificate = group.hasCertificate;
    containers.push_back(std::move(info));
  }
  std::sort(containers.begin(), containers.end(), [](const auto& a, const auto& b) {
    return a.name != b.name ? a.name < b.name : a.pairId < b.pairId;
  });
  return containers;
}

}  // namespace

// For a marked container the id is computed from the name and says nothing about whether such a
// pair exists; the caller has to look. A key-pair container that serves only exchange gives its
// pairId for 1 and none for 2.
std::optional<Bytes> ContainerInfo::IdOf(std::uint32_t keySpec) const {
  if (marked) return KeyPairId(name, keySpec);
  if ((keySpec == 2 && signature) || (keySpec == 1 && exchange)) return pairId;
  return std::nullopt;
}

Result<std::vector<ContainerInfo>, Status> ListContainers(p11::SessionRef session) {
  auto marked = MarkedContainers(session);
  if (!marked) return marked.status();
  std::set<Bytes> ours;
  // Both specs are entered for each marker, whether or not the pair exists.
  for (const ContainerInfo& c : *marked)
    for (std::uint32_t spec : {1u, 2u}) ours.insert(KeyPairId(c.name, spec));
  auto pairs = KeyPairContainers(session, ours);
  if (!pairs) return pairs.status();
  std::vector<ContainerInfo> all = std::move(*marked);
  // With no marked container the first pair that has a certificate moves to the front and the
  // others keep their order: A, B, C with a certificate only on C becomes C, A, B.
  if (all.empty()) {
    auto withCertificate = std::find_if(pairs->begin(), pairs->end(),
                                        [](const ContainerInfo& c) { return c.hasCertificate; });
    if (withCertificate != pairs->end())
      std::rotate(pairs->begin(), withCertificate, withCertificate + 1);
  }
  all.insert(all.end(), std::make_move_iterator(pairs->begin()),
             std::make_move_iterator(pairs->end()));
  return all;
}

// A missing container is a successful result holding no value; an error status means the token
// could not be read. Key-pair containers may share a label, and then the earliest in list order is
// returned.
Result<std::optional<ContainerInfo>, Status> FindContainer(p11::SessionRef session,
                                                           std::string_view name) {
  auto all = ListContainers(session);
  if (!all) return all.status();
  for (ContainerInfo& c : *all)
    if (c.name == name) return std::optional<ContainerInfo>(std::move(c));
  return std::optional<ContainerInfo>();
}

// Only marked containers count: the others carry order 0 and would pull the lowest value down.
// With orders 2^63 and 2^63 + 1 the result is 2^63 - 1 for `first`, else 2^63 + 2. At either end
// of the range the value stays put instead of wrapping round to the other end.
std::uint64_t NewContainerOrder(const std::vector<ContainerInfo>& containers, bool first) {
  std::vector<std::uint64_t> orders;
  for (const ContainerInfo& c : containers)
    if (c.marked) orders.push_back(c.order);
  if (orders.empty()) return kFirstOrder;
  auto [lowest, highest] = std::minmax_element(orders.begin(), orders.end());
  if (first) return *lowest == 0 ? 0 : *lowest - 1;
  return *highest == std::numeric_limits<std::uint64_t>::max() ? *highest : *highest + 1;
}

// Writes the order key as two big-endian halves, high half first, which is the form
// MarkedContainers reads back. CKA_PRIVATE is false so that the container can be listed before
// login.
Status CreateContainerMarker(p11::SessionRef session, std::string_view name, std::uint64_t order) {
  ByteWriter value;
  value.U32BE(static_cast<std::uint32_t>(order >> 32)).U32BE(static_cast<std::uint32_t>(order));
  p11::Template t;
  DataObjectsOf(t, kContainerApplication)
      .Bool(CKA_PRIVATE, false)
      .Text(CKA_LABEL, name)
      .Value(CKA_VALUE, value.bytes());
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  return StatusFromCkRv(
      session.functions->C_CreateObject(session.handle, t.data(), t.size(), &object));
}

// Spec 2 and the name "ab" give the bytes 02 61 62. The leading byte keeps the two pairs of one
// container apart.
Bytes KeyPairId(std::string_view container, std::uint32_t keySpec) {
  ByteWriter id;
  id.U8(static_cast<std::uint8_t>(keySpec)).Text(container);
  return id.Finish();
}

// CKA_TOKEN limits the match to objects stored on the token, leaving out session objects.
Result<std::vector<CK_OBJECT_HANDLE>, Status> FindById(p11::SessionRef session,
                                                       CK_OBJECT_CLASS objectClass, ByteSpan id) {
  p11::Template match;
  match.Ulong(CKA_CLASS, objectClass).Bool(CKA_TOKEN, true).Value(CKA_ID, id);
  return p11::FindObjects(session, match);
}

Result<std::vector<CK_OBJECT_HANDLE>, Status> FindSeals(p11::SessionRef session,
                                                        std::string_view container) {
  p11::Template match;
  DataObjectsOf(match, kSealApplication).Text(CKA_LABEL, container);
  return p11::FindObjects(session, match);
}

// Collects all the handles before it destroys anything, so a search that fails leaves the token as
// it was. The session should be logged in, or private keys and seals are not found and stay
// behind.
Status DestroyContainer(p11::SessionRef session, const ContainerInfo& container) {
  std::vector<CK_OBJECT_HANDLE> doomed;
  // A key-pair container that serves both specs returns the same id twice. The set keeps its
  // handles from being listed, and destroyed, twice.
  std::set<Bytes> ids;
  for (std::uint32_t spec : {1u, 2u})
    if (auto id = container.IdOf(spec)) ids.insert(*id);
  for (const Bytes& id : ids) {
    for (CK_OBJECT_CLASS c : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
      auto found = FindById(session, c, id);
      if (!found) return found.status();
      doomed.insert(doomed.end(), found->begin(), found->end());
    }
  }
  auto seals = FindSeals(session, container.name);
  if (!seals) return seals.status();
  doomed.insert(doomed.end(), seals->begin(), seals->end());
  if (container.marked) {
    // The marker goes last: a deletion cut short leaves a container that can be deleted again.
    p11::Template match;
    DataObjectsOf(match, kContainerApplication).Text(CKA_LABEL, container.name);
    auto markers = p11::FindObjects(session, match);
    if (!markers) return markers.status();
    doomed.insert(doomed.end(), markers->begin(), markers->end());
  }
  return p11::DestroyObjects(session, doomed);
}

}  // namespace vq::provider::detail
