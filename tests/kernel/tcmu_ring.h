/* vq_tcmu_drain: the command ring of a target_core_user backstore, in C.
 *
 * The kernel's UAPI header for the ring (linux/target_core_user.h) is C: its inline helpers do
 * not compile as C++, so the ring is walked here and each command handed to a callback. */
#ifndef VQ_TESTS_KERNEL_TCMU_RING_H
#define VQ_TESTS_KERNEL_TCMU_RING_H

#include <stddef.h>  /* NOLINT(modernize-deprecated-headers): a C header, shared with tcmu_ring.c */
#include <stdint.h>  /* NOLINT(modernize-deprecated-headers): a C header, shared with tcmu_ring.c */

#ifdef __cplusplus
extern "C" {
#endif

/* One data buffer of a command, already a pointer into the mapped region. */
struct vq_tcmu_buffer {
  uint8_t* data;
  size_t length;
};

/* One queued SCSI command. The callback fills `status`, `sense` (96 bytes; for CHECK CONDITION)
 * and `delivered` (data-in bytes the device delivered), and returns 0; or returns 1 to leave
 * the command unanswered on the ring (a device that hangs), which stops the walk. */
struct vq_tcmu_command {
  const uint8_t* cdb;
  size_t cdb_length; /* as the target sized it */
  struct vq_tcmu_buffer* buffers;
  size_t buffer_count;
  uint8_t status;
  uint8_t* sense;
  size_t delivered;
};
typedef int (*vq_tcmu_answer)(void* context, struct vq_tcmu_command* command); /* NOLINT(modernize-use-using): C */

/* Answers every command queued since the last call on the ring mapped at `region`; the number
 * of ring entries consumed (the kernel must then be told with a write to the UIO device). */
int vq_tcmu_drain(void* region, vq_tcmu_answer answer, void* context);

#ifdef __cplusplus
}
#endif

#endif
