// vq_tcmu_token: an emulated token behind the kernel's SCSI target, for the tests on a real kernel.
//
//   vq_tcmu_token UIO SETTINGS INDEX [STOP_AFTER]
//
// It serves the user backstore whose UIO device is UIO (/dev/uioN) with the device of table
// INDEX of `device.emulated` in the settings file SETTINGS: the same EmulatedDeviceModel that
// `device.backend = "emulated"` uses, so the INQUIRY identity, the token commands, the status
// words and the log are those of the emulated token. The kernel's target (target_core_user)
// queues each command on the ring that the UIO device maps; this program answers it in place
// and tells the kernel through the UIO descriptor. With STOP_AFTER it stops answering once it
// has answered that many 0xFE commands, as a token that hangs does: the target then fails each
// later command after its attrib/cmd_time_out.
//
// The ring layout is the kernel's own UAPI (linux/target_core_user.h). Debian ships no libtcmu,
// and tcmu-runner has no handler for a device of our own, so this is the small loop that the
// header describes (the ring walk itself is C: tcmu_ring.c). It prints "ready" on standard
// output once the ring is mapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk/emulated_device_model.h"
#include "platform/disk/identity_tags.h"
#include "platform/settings/settings.h"
#include "tests/kernel/tcmu_ring.h"

namespace {

using vq::disk::DataDirection;

constexpr std::size_t kTargetVendorCdbLength = 10;

void WriteSense(std::uint8_t* sense, const vq::disk::SenseCode& s) {
  sense[0] = 0x70;  // fixed format, current error
  sense[2] = s.key;
  sense[7] = 10;
  sense[12] = s.asc;
  sense[13] = s.ascq;
}

struct Token {
  vq::disk::EmulatedDeviceModel& model;
  long stopAfter;
  long answered = 0;

  // The ring carries no data direction: the token's protocol gives it. A data-phase command
  // (mode 0x82) sends data; every other command reads an answer.
  int Answer(vq_tcmu_command& c) {
    const std::vector<std::uint8_t> cdb(c.cdb, c.cdb + c.cdb_length);
    const bool token = cdb[0] == 0xFE;
    if (token && stopAfter >= 0 && answered >= stopAfter) return 1;  // it hangs
    const DataDirection direction =
        token && cdb.size() > 2 && cdb[2] == 0x82 ? DataDirection::Out : DataDirection::In;
    std::size_t total = 0;
    for (std::size_t i = 0; i < c.buffer_count; ++i) total += c.buffers[i].length;
    std::vector<std::uint8_t> data(total);
    if (direction == DataDirection::Out) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < c.buffer_count; ++i) {
        std::memcpy(data.data() + at, c.buffers[i].data, c.buffers[i].length);
        at += c.buffers[i].length;
      }
    }
    if (token) ++answered;
    vq::disk::RequestResult r = model.Command(cdb, direction, data);
    c.status = vq::disk::kScsiGood;
    c.delivered = 0;
    if (!r) {
      // A request that fails as a request on the wire: the LUN no longer answers.
      c.status = vq::disk::kScsiCheckCondition;
      WriteSense(c.sense, vq::disk::kStoppedTokenSense);
      return 0;
    }
    c.status = r->scsiStatus;
    if (r->sense) WriteSense(c.sense, *r->sense);
    if (direction == DataDirection::In && r->good()) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < c.buffer_count && at < data.size(); ++i) {
        const std::size_t n = std::min(c.buffers[i].length, data.size() - at);
        std::memcpy(c.buffers[i].data, data.data() + at, n);
        at += n;
      }
      c.delivered = r->transferred;  // the kernel reports the rest as residue
    }
    return 0;
  }
};

int AnswerOne(void* context, vq_tcmu_command* command) {
  return static_cast<Token*>(context)->Answer(*command);
}

std::string ReadFile(const char* path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s UIO SETTINGS INDEX [STOP_AFTER]\n", argv[0]);
    return 2;
  }
  auto s = vq::settings::Settings::Parse(ReadFile(argv[2]), argv[2]);
  if (!s) {
    std::fprintf(stderr, "vq_tcmu_token: %s\n", s.message().c_str());
    return 2;
  }
  const std::vector<vq::settings::Settings> tables = s->Tables("device.emulated");
  const long index = std::strtol(argv[3], nullptr, 10);
  if (index < 0 || static_cast<std::size_t>(index) >= tables.size()) {
    std::fprintf(stderr, "vq_tcmu_token: no device.emulated table %ld\n", index);
    return 2;
  }
  vq::disk::EmulatedDeviceConfig config =
      vq::disk::EmulatedDeviceConfigFrom(tables[static_cast<std::size_t>(index)],
                                         vq::disk::IdentityTagsFrom(*s), static_cast<int>(index));
  config.firmware.deliveredCdbLength = kTargetVendorCdbLength;
  vq::disk::EmulatedDeviceModel model(config);
  const long stopAfter = argc == 5 ? std::strtol(argv[4], nullptr, 10) : -1;

  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  // The region's size is the UIO map's: /sys/class/uio/uioN/maps/map0/size.
  const std::string name = std::string(argv[1]).substr(std::string(argv[1]).rfind('/') + 1);
  const std::string sizeText = ReadFile(("/sys/class/uio/" + name + "/maps/map0/size").c_str());
  const std::size_t size = std::strtoull(sizeText.c_str(), nullptr, 0);
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (size == 0 || map == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  Token token{model, stopAfter};
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    std::uint32_t events = 0;
    if (::read(fd, &events, sizeof events) != sizeof events) {
      std::perror("read");
      return 1;
    }
    if (vq_tcmu_drain(map, AnswerOne, &token) > 0) {
      std::uint32_t one = 1;
      if (::write(fd, &one, sizeof one) != sizeof one) {
        std::perror("write");
        return 1;
      }
    }
  }
}
