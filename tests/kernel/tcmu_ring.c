/*
 * Walks the command ring that the kernel shares with a user-space SCSI backstore and answers its
 * entries in place. Each pass takes the entry at the tail, hands a command to the callback as
 * plain pointers, writes the response back and moves the tail on. The walk ends when the tail
 * meets the head or the callback declines.
 */
#include "tests/kernel/tcmu_ring.h"

#include <linux/target_core_user.h>
#include <string.h>

enum { kMaxBuffers = 256 };

/* The target sizes a CDB by its operation code's group; a vendor CDB (0xE0-0xFF) counts as
 * 10 bytes, and only those reach the ring. */
static size_t cdb_length(uint8_t opcode) {
  /* Opcode 0x12 falls in group 0 and gives 6 bytes; 0xFE falls in group 7 and gives 10. */
  static const size_t by_group[8] = {6, 10, 10, 12, 16, 12, 10, 10};
  return by_group[(opcode >> 5) & 7];
}

int vq_tcmu_drain(void* region, vq_tcmu_answer answer, void* context) {
  uint8_t* base = region;
  struct tcmu_mailbox* mb = region;
  int consumed = 0;
  for (;;) {
    const uint32_t head = __atomic_load_n(&mb->cmd_head, __ATOMIC_ACQUIRE);
    const uint32_t tail = mb->cmd_tail;
    if (tail == head) return consumed;
    struct tcmu_cmd_entry* entry = (struct tcmu_cmd_entry*)(base + mb->cmdr_off + tail);
    const uint32_t length = tcmu_hdr_get_len(entry->hdr.len_op);
    if (tcmu_hdr_get_op(entry->hdr.len_op) == TCMU_OP_CMD) {
      struct vq_tcmu_buffer buffers[kMaxBuffers];
      struct vq_tcmu_command c;
      uint8_t sense[TCMU_SENSE_BUFFERSIZE];
      size_t n = entry->req.iov_cnt < kMaxBuffers ? entry->req.iov_cnt : kMaxBuffers;
      for (size_t i = 0; i < n; ++i) {
        struct iovec v;
        memcpy(&v, (const uint8_t*)entry->req.iov + i * sizeof v, sizeof v);
        /* The kernel stores an offset into the region here, not an address. */
        buffers[i].data = base + (uintptr_t)v.iov_base;
        buffers[i].length = v.iov_len;
      }
      memset(&c, 0, sizeof c);
      memset(sense, 0, sizeof sense);
      c.cdb = base + entry->req.cdb_off;
      c.cdb_length = cdb_length(c.cdb[0]);
      c.buffers = buffers;
      c.buffer_count = n;
      c.sense = sense;
      /* The tail stays put, so the next call meets this entry again. */
      if (answer(context, &c) != 0) return consumed;
      /* The answer overwrites the request: it shares the entry. */
      entry->rsp.scsi_status = c.status;
      memcpy(entry->rsp.sense_buffer, sense, sizeof sense);
      if (mb->flags & TCMU_MAILBOX_FLAG_CAP_READ_LEN) {
        entry->hdr.uflags |= TCMU_UFLAG_READ_LEN;
        entry->rsp.read_len = (uint32_t)c.delivered;
      }
    } else if (tcmu_hdr_get_op(entry->hdr.len_op) == TCMU_OP_TMR) {
      entry->hdr.uflags |= TCMU_UFLAG_UNKNOWN_OP;
    }
    /* Release order publishes the response before the new tail. With a 1024-byte ring, tail 960
       plus length 64 wraps to 0. */
    __atomic_store_n(&mb->cmd_tail, (tail + length) % mb->cmdr_size, __ATOMIC_RELEASE);
    ++consumed;
  }
}
