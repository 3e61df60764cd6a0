// Containers as PKCS#11 objects. Only platform/provider includes this.
//
// A container is a named group of token objects, all with CKA_LABEL = the container name:
//   - its marker, a public CKO_DATA object with CKA_APPLICATION "VQ_Tovrin container" whose
//     CKA_VALUE is an 8-byte big-endian order key; the container exists while its marker does,
//     also with no key in it;
//   - up to two RSA key pairs, one per key spec: CKO_PRIVATE_KEY (private, sensitive, not
//     extractable) and CKO_PUBLIC_KEY, with CKA_ID = the key spec byte (1 AT_KEYEXCHANGE,
//     2 AT_SIGNATURE) followed by the container name, so the id is unique on the token and
//     applications that pair certificates with keys by CKA_ID (NSS, pkcs11-tool) pair them right;
//   - per key pair, its certificate: a public CKO_CERTIFICATE (CKC_X_509) with the key pair's
//   CKA_ID;
//   - the seal record of the signature key pair: a private CKO_DATA object with CKA_APPLICATION
//     "VQ_Tovrin seal".
//
// Containers are enumerated in order-key order. The default container (a null container name)
// is the first of them. A container created with a name goes after all others; the default
// container created anew (CRYPT_NEWKEYSET with a null name) is named "VQ_Tovrin" and goes before
// all others, so that it is the one that null names from then on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/provider/pkcs11_calls.h"

namespace vq::provider::detail {

inline constexpr std::string_view kContainerApplication = "VQ_Tovrin container";
inline constexpr std::string_view kSealApplication = "VQ_Tovrin seal";
inline constexpr std::string_view kDefaultContainerName = "VQ_Tovrin";

struct ContainerInfo {
  std::string name;
  std::uint64_t order = 0;
};

// Every container of the token, first (default) first.
std::optional<std::vector<ContainerInfo>> ListContainers(p11::SessionRef session,
                                                         CK_RV* rv = nullptr);

// Whether a container of that name exists (without reading every marker).
std::optional<bool> ContainerExists(p11::SessionRef session, std::string_view name,
                                    CK_RV* rv = nullptr);

// Order key for a new container: after every other one, or (`first`) before every other one.
std::uint64_t NewContainerOrder(const std::vector<ContainerInfo>& containers, bool first);

CK_RV CreateContainerMarker(p11::SessionRef session, std::string_view name, std::uint64_t order);

// Destroys every object of the container: marker, key pairs, certificates, seal.
CK_RV DestroyContainer(p11::SessionRef session, std::string_view name);

Bytes KeyPairId(std::string_view container, std::uint32_t keySpec);

// Objects of one class carrying one CKA_ID.
std::vector<CK_OBJECT_HANDLE> FindById(p11::SessionRef session, CK_OBJECT_CLASS objectClass,
                                       ByteSpan id, CK_RV* rv = nullptr);

// The container's seal objects (visible only while logged in).
std::vector<CK_OBJECT_HANDLE> FindSeals(p11::SessionRef session, std::string_view container,
                                        CK_RV* rv = nullptr);

}  // namespace vq::provider::detail
