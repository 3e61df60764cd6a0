// ScriptedDisks: a disk set for the channel's tests, whose devices answer from a script and keep
// every request they are sent.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk/disk_set.h"
#include "platform/disk/hex_text.h"

namespace vq::device::testing {

struct SentRequest {
  Bytes cdb;
  disk::DataDirection direction;
  Bytes dataOut;
  std::size_t length;  // the data transfer length
  std::uint32_t timeoutSeconds;
  std::string hex() const { return disk::LowerHex(cdb); }
};

struct ScriptedDevice {
  bool openable = true;
  std::array<std::uint8_t, 36> inquiry{};
  bool inquiryFails = false;
  // The byte count INQUIRY reports, whatever it wrote; the bytes written when unset.
  std::optional<std::size_t> inquiryReported;
  // The payload (data and status word) of a data-in answer, sent after its length prefix and cut
  // to the bytes asked, as a token does; nothing makes the request fail.
  std::function<std::optional<Bytes>(const SentRequest&)> respond =
      [](const SentRequest&) -> std::optional<Bytes> {
    return Bytes{0x90, 0x00};
  };
  // When set, writes the whole data-in buffer itself (prefix included) and says how many bytes
  // it delivered.
  std::function<std::optional<std::size_t>(const SentRequest&, std::span<std::uint8_t>)> raw;
  // Bytes a data-out request reports as transferred; all of them when unset.
  std::optional<std::size_t> outTransferred;
  bool outFails = false;
  // When set, every request but INQUIRY completes with this SCSI status, sense and byte count
  // instead: a target that failed the command.
  std::optional<disk::Completion> failWith;

  std::vector<SentRequest> requests;  // INQUIRY included
  int opens = 0;
  int openHandles = 0;

  std::vector<std::string> Cdbs() const {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.hex());
    return out;
  }
};

inline std::array<std::uint8_t, 36> InquiryWith(std::string_view vendor, std::string_view product) {
  std::array<std::uint8_t, 36> d{};
  d[4] = 31;
  std::fill(d.begin() + 8, d.begin() + 32, ' ');
  std::copy_n(vendor.begin(), std::min<std::size_t>(vendor.size(), 8), d.begin() + 8);
  std::copy_n(product.begin(), std::min<std::size_t>(product.size(), 16), d.begin() + 16);
  return d;
}
inline std::array<std::uint8_t, 36> TokenInquiry() {
  return InquiryWith("USB BELM", "USB Token   VELN");
}
inline std::array<std::uint8_t, 36> DiskInquiry() {
  return InquiryWith("ATA     ", "Samsung SSD 870 ");
}

class ScriptedHandle final : public disk::OpenDisk {
 public:
  explicit ScriptedHandle(std::shared_ptr<ScriptedDevice> d) : d_(std::move(d)) {
    ++d_->openHandles;
  }
  ~ScriptedHandle() override { --d_->openHandles; }

  disk::RequestResult PassThrough(const disk::PassThroughRequest& r) override {
    const bool inquiry = !r.cdb.empty() && r.cdb[0] == 0x12;
    std::optional<std::size_t> n = Answer(r);
    if (!n) return disk::RequestStatus::Failed;
    if (!inquiry && d_->failWith) return *d_->failWith;
    disk::Completion c;
    c.transferred = *n;
    return c;
  }

 private:
  std::optional<std::size_t> Answer(const disk::PassThroughRequest& r) {
    SentRequest sent{
        Bytes(r.cdb.begin(), r.cdb.end()), r.direction, {}, r.data.size(), r.timeoutSeconds};
    if (r.direction == disk::DataDirection::Out) sent.dataOut.assign(r.data.begin(), r.data.end());
    d_->requests.push_back(sent);
    if (!r.cdb.empty() && r.cdb[0] == 0x12) {
      if (d_->inquiryFails) return std::nullopt;
      const std::size_t n = std::min(r.data.size(), d_->inquiry.size());
      std::copy_n(d_->inquiry.begin(), n, r.data.begin());
      return d_->inquiryReported.value_or(n);
    }
    if (r.direction == disk::DataDirection::Out) {
      if (d_->outFails) return std::nullopt;
      return d_->outTransferred.value_or(r.data.size());
    }
    if (d_->raw) return d_->raw(sent, r.data);
    std::optional<Bytes> payload = d_->respond(sent);
    if (!payload) return std::nullopt;
    if (r.data.size() < 2) return 0;
    const std::size_t n = std::min(payload->size(), r.data.size() - 2);
    r.data[0] = static_cast<std::uint8_t>(n);
    r.data[1] = static_cast<std::uint8_t>(n >> 8);
    std::copy_n(payload->begin(), n, r.data.begin() + 2);
    return n + 2;
  }

  std::shared_ptr<ScriptedDevice> d_;
};

class ScriptedDisks final : public disk::DiskSet {
 public:
  std::shared_ptr<ScriptedDevice> Add(std::array<std::uint8_t, 36> inquiry = DiskInquiry()) {
    auto d = std::make_shared<ScriptedDevice>();
    d->inquiry = inquiry;
    devices.push_back(d);
    return d;
  }
  std::shared_ptr<ScriptedDevice> AddToken() { return Add(TokenInquiry()); }

  int Count() override { return static_cast<int>(devices.size()); }
  std::optional<std::string> DevicePath(int index) override {
    if (index < 0 || index >= Count()) return std::nullopt;
    return "scripted:" + std::to_string(index);
  }
  std::unique_ptr<disk::OpenDisk> Open(const std::string& path) override {
    for (int i = 0; i < Count(); ++i) {
      if (path != "scripted:" + std::to_string(i)) continue;
      auto& d = devices[static_cast<std::size_t>(i)];
      ++d->opens;
      if (!d->openable) return nullptr;
      return std::make_unique<ScriptedHandle>(d);
    }
    return nullptr;
  }

  std::vector<std::shared_ptr<ScriptedDevice>> devices;
};

// A payload from hex text.
inline Bytes H(std::string_view hex) {
  return disk::ParseHex(hex).value();
}

}  // namespace vq::device::testing
