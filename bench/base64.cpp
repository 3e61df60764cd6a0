// Base64 encode and decode of 1 KiB, 64 KiB and 1 MiB: our codec beside OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock and a plain memcpy of the same bytes.
#include "codec/base64.h"

#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "bench/ratio_report.h"

namespace {

vq::Bytes RandomBytes(std::size_t n) {
  std::mt19937 rng(1);
  vq::Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);
}

void Encode_ours(benchmark::State& state) {
  auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::string out(vq::codec::Base64EncodedLength(data.size()) + 1, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(vq::codec::Base64Encode(out.data(), data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Encode_openssl(benchmark::State& state) {
  auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::string out(vq::codec::Base64EncodedLength(data.size()) + 1, '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                             data.data(), static_cast<int>(data.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Encode_memcpy(benchmark::State& state) {
  auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  vq::Bytes out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Decode_ours(benchmark::State& state) {
  const std::string text =
      vq::codec::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  vq::Bytes out(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(vq::codec::Base64Decode(out.data(), text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Decode_openssl(benchmark::State& state) {
  const std::string text =
      vq::codec::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  vq::Bytes out(text.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Decode_memcpy(benchmark::State& state) {
  const std::string text =
      vq::codec::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  vq::Bytes out(text.size());
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(Encode_ours)->Name("Encode/ours")->Apply(Sizes);
BENCHMARK(Encode_openssl)->Name("Encode/openssl")->Apply(Sizes);
BENCHMARK(Encode_memcpy)->Name("Encode/memcpy")->Apply(Sizes);
BENCHMARK(Decode_ours)->Name("Decode/ours")->Apply(Sizes);
BENCHMARK(Decode_openssl)->Name("Decode/openssl")->Apply(Sizes);
BENCHMARK(Decode_memcpy)->Name("Decode/memcpy")->Apply(Sizes);

int main(int argc, char** argv) {
  return vq::bench::RunWithRatios(argc, argv, "openssl");
}
