// ByteReader and ByteWriter: bounds-checked reading and writing of binary records.
//
// A ByteReader is a non-owning cursor over a span: every read either succeeds completely and
// advances, or fails and leaves the cursor where it was. A ByteWriter appends to a vector, and can
// be given a limit so that a record never grows past the size its format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/common/bytes.h"

namespace vq {

class ByteReader {
 public:
  explicit ByteReader(ByteSpan data) : data_(data) {}

  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool empty() const { return remaining() == 0; }

  std::optional<std::uint8_t> U8() {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<std::uint16_t> U16LE() { return Little<std::uint16_t>(); }
  std::optional<std::uint32_t> U32LE() { return Little<std::uint32_t>(); }
  std::optional<std::uint16_t> U16BE() { return Big<std::uint16_t>(); }
  std::optional<std::uint32_t> U32BE() { return Big<std::uint32_t>(); }

  std::optional<ByteSpan> Take(std::size_t n) {
    if (remaining() < n) return std::nullopt;
    ByteSpan out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  bool Skip(std::size_t n) { return Take(n).has_value(); }
  ByteSpan Rest() const { return data_.subspan(pos_); }

 private:
  template <typename T>
  std::optional<T> Little() {
    if (remaining() < sizeof(T)) return std::nullopt;
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(T{data_[pos_ + i]} << (8 * i));
    pos_ += sizeof(T);
    return v;
  }
  template <typename T>
  std::optional<T> Big() {
    if (remaining() < sizeof(T)) return std::nullopt;
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | data_[pos_ + i]);
    pos_ += sizeof(T);
    return v;
  }

  ByteSpan data_;
  std::size_t pos_ = 0;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::size_t limit = std::numeric_limits<std::size_t>::max())
      : limit_(limit) {}

  // False once any append did not fit the limit; the failed append wrote nothing.
  bool ok() const { return ok_; }
  std::size_t size() const { return out_.size(); }
  const Bytes& bytes() const { return out_; }
  Bytes Finish() { return std::move(out_); }

  ByteWriter& U8(std::uint8_t v) { return Append(ByteSpan(&v, 1)); }
  ByteWriter& U16LE(std::uint16_t v) { return Little(v); }
  ByteWriter& U32LE(std::uint32_t v) { return Little(v); }
  ByteWriter& U16BE(std::uint16_t v) { return Big(v); }
  ByteWriter& U32BE(std::uint32_t v) { return Big(v); }
  ByteWriter& Text(std::string_view text) { return Append(AsBytes(text)); }
  ByteWriter& Append(ByteSpan data) {
    if (!ok_ || data.size() > limit_ - out_.size()) {
      ok_ = false;
      return *this;
    }
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
  }
  ByteWriter& Zeros(std::size_t n) {
    if (!ok_ || n > limit_ - out_.size()) {
      ok_ = false;
      return *this;
    }
    out_.insert(out_.end(), n, 0);
    return *this;
  }

 private:
  template <typename T>
  ByteWriter& Little(T v) {
    std::uint8_t b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return Append(ByteSpan(b, sizeof(T)));
  }
  template <typename T>
  ByteWriter& Big(T v) {
    std::uint8_t b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      b[i] = static_cast<std::uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
    return Append(ByteSpan(b, sizeof(T)));
  }

  Bytes out_;
  std::size_t limit_;
  bool ok_ = true;
};

}  // namespace vq
