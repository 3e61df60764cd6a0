// Containers as PKCS#11 objects. Only platform/provider includes this.
//
// A container is a key pair as every PKCS#11 application sees one: a private key, a public key
// and/or a certificate that share a CKA_ID. Two kinds lie on a token:
//
//   - Key-pair containers, as a CA's enrolment, a vendor tool or `pkcs11-tool --keypairgen` and
//     `--write-object` leave them: one CKA_ID, named by its CKA_LABEL (that of the private key,
//     else of the certificate, else of the public key; with no label at all, the CKA_ID in
//     lower-case hex). Which key spec the pair serves follows its usage attributes: CKA_SIGN
//     (CKA_VERIFY) makes it the AT_SIGNATURE pair, CKA_DECRYPT or CKA_UNWRAP (CKA_ENCRYPT,
//     CKA_WRAP) the AT_KEYEXCHANGE pair, both when it has both. Only a group with a key object
//     counts: a certificate alone is a CA's. Private keys are seen only while logged in, so a
//     pair that has neither a public key object nor a certificate appears only then.
//
//   - Containers this component makes, which hold up to two key pairs under one name: a public
//     CKO_DATA marker with CKA_APPLICATION "VQ_Tovrin container", CKA_LABEL = the name and
//     CKA_VALUE = an 8-byte big-endian order key; per key spec an RSA key pair (CKO_PRIVATE_KEY:
//     private, sensitive, not extractable; CKO_PUBLIC_KEY) and its CKC_X_509 certificate, all
//     labelled with the name and with CKA_ID = the key spec byte (1 AT_KEYEXCHANGE, 2
//     AT_SIGNATURE) followed by the name. Other software reads each of these key pairs as a
//     key-pair container with that label.
//
// Seal records of a container: private CKO_DATA objects with CKA_APPLICATION "VQ_Tovrin seal" and
// CKA_LABEL = the container name.
//
// Order and default. Containers are listed default first. When the token has containers of this
// component's own, they come first, in order-key order, and the first of them is the default (a
// new named container goes after the others; the default container made anew with CRYPT_NEWKEYSET
// and no name is named "VQ_Tovrin" and goes before them). Key-pair containers follow in order of
// name, then CKA_ID bytes; on a token with none of ours, the default is the first of them that has
// a certificate, else the first of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"
#include "platform/provider/pkcs11_calls.h"
#include "platform/provider/status.h"

namespace vq::provider::detail {

inline constexpr std::string_view kContainerApplication = "VQ_Tovrin container";
inline constexpr std::string_view kSealApplication = "VQ_Tovrin seal";
inline constexpr std::string_view kDefaultContainerName = "VQ_Tovrin";

struct ContainerInfo {
  std::string name;
  bool marked = false;      // one of ours (a marker object names it)
  std::uint64_t order = 0;  // ours: the order key
  Bytes pairId;             // key-pair containers: the CKA_ID of the pair
  bool signature = false;   // key-pair containers: serves AT_SIGNATURE
  bool exchange = false;    // key-pair containers: serves AT_KEYEXCHANGE
  bool hasCertificate = false;

  // The CKA_ID of the key pair of `keySpec`; none when this container cannot hold one of that
  // spec (a key-pair container whose usage is another).
  std::optional<Bytes> IdOf(std::uint32_t keySpec) const;
  bool operator==(const ContainerInfo&) const = default;
};

// Every container of the token, default first.
Result<std::vector<ContainerInfo>, Status> ListContainers(p11::SessionRef session);

// The first container of that name, if there is one.
Result<std::optional<ContainerInfo>, Status> FindContainer(p11::SessionRef session,
                                                           std::string_view name);

// Order key for a new container of ours: after every other one, or (`first`) before every other
// one.
std::uint64_t NewContainerOrder(const std::vector<ContainerInfo>& containers, bool first);

Status CreateContainerMarker(p11::SessionRef session, std::string_view name, std::uint64_t order);

// Destroys every object of the container: marker, key pairs, certificates, seal.
Status DestroyContainer(p11::SessionRef session, const ContainerInfo& container);

// Our own key-pair id: the key spec byte, then the container name.
Bytes KeyPairId(std::string_view container, std::uint32_t keySpec);

// Token objects of one class carrying one CKA_ID.
Result<std::vector<CK_OBJECT_HANDLE>, Status> FindById(p11::SessionRef session,
                                                       CK_OBJECT_CLASS objectClass, ByteSpan id);

// The container's seal objects (visible only while logged in).
Result<std::vector<CK_OBJECT_HANDLE>, Status> FindSeals(p11::SessionRef session,
                                                        std::string_view container);

}  // namespace vq::provider::detail
