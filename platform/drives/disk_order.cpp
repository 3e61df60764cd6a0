#include "platform/drives/disk_order.h"

#include <algorithm>
#include <fstream>

namespace vq::drives {
namespace {

// SCSI peripheral device types that Windows lists as disks: direct access, optical memory, RBC.
bool IsDiskType(int type) {
  return type == 0 || type == 7 || type == 14;
}

bool IsWholeDisk(const std::filesystem::path& entry) {
  std::error_code ec;
  if (std::filesystem::exists(entry / "partition", ec)) return false;
  if (!std::filesystem::exists(entry / "device", ec)) return false;
  std::ifstream typeFile(entry / "device" / "type");
  int type = 0;
  if (typeFile && (typeFile >> type) && !IsDiskType(type)) return false;
  return true;
}

}  // namespace

std::vector<std::string> ListWholeDisks(const std::filesystem::path& sysfsBlock) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sysfsBlock, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (IsWholeDisk(it->path())) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

}  // namespace vq::drives
