// Base64 encode and decode of 1 KiB, 64 KiB and 1 MiB: our codec beside OpenSSL's
// EVP_EncodeBlock / EVP_DecodeBlock and a plain memcpy of the same bytes; and the decoding of text
// wrapped at 76 columns (as PEM and MIME write it) beside OpenSSL's EVP_DecodeUpdate/Final, the
// OpenSSL call that reads wrapped text. Variants of one case run next to each other.
#include "codec/base64.h"

#include <openssl/evp.h>

#include <cstring>
#include <random>

#include "bench/ratio_report.h"

namespace {

// The fixed seed gives the same bytes for the same size on every call, so the variants of a case
// work on equal data and runs can be compared. Each draw is cut to its low 8 bits.
vq::Bytes RandomBytes(std::size_t n) {
  std::mt19937 rng(1);
  vq::Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

void Encode_ours(benchmark::State& state) {
  auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::string out(vq::codec::Base64EncodedLength(data.size()) + 1, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(vq::codec::Base64Encode(out.data(), data));
  // Encoding counts the raw bytes going in, while the decoding benchmarks count the characters of
  // text going in. Rates therefore compare within a case, not between encoding and decoding.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Encode_openssl(benchmark::State& state) {
  auto data = RandomBytes(static_cast<std::size_t>(state.range(0)));
  // EVP_EncodeBlock writes a closing NUL that its return value leaves out, hence the extra byte.
  // For 1024 bytes it writes 342 groups of 4, which is 1368 characters, and then the NUL.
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
    // Makes the compiler treat the copied bytes as read; otherwise it could drop a copy whose
    // result is never used.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Decode_ours(benchmark::State& state) {
  // The text is made before the timed loop, so only decoding is measured.
  const std::string text =
      vq::codec::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  // As long as the text, which is more than enough: four characters decode to at most three bytes.
  vq::Bytes out(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(vq::codec::Base64Decode(out.data(), text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Decode_openssl(benchmark::State& state) {
  const std::string text =
      vq::codec::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  // EVP_DecodeBlock writes three bytes for each group of four and does not take off the padding:
  // the 1368 characters for 1024 bytes give 1026.
  vq::Bytes out(text.size());
  for (auto _ : state)
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The text of `n` random bytes with a line break after every 76 characters.
std::string Wrapped76(std::size_t n) {
  const std::string clean = vq::codec::Base64Encode(RandomBytes(n));
  std::string wrapped;
  // substr stops at the end of the text, so a short last line gets its break too. For 1024 bytes,
  // 1368 characters make exactly 18 lines, 1386 characters with the breaks.
  for (std::size_t i = 0; i < clean.size(); i += 76) wrapped += clean.substr(i, 76) + "\n";
  return wrapped;
}

void DecodeWrapped76_ours(benchmark::State& state) {
  const std::string text = Wrapped76(static_cast<std::size_t>(state.range(0)));
  vq::Bytes out(text.size());
  for (auto _ : state) benchmark::DoNotOptimize(vq::codec::Base64Decode(out.data(), text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void DecodeWrapped76_openssl(benchmark::State& state) {
  const std::string text = Wrapped76(static_cast<std::size_t>(state.range(0)));
  vq::Bytes out(text.size() + 80);
  // Allocated once, outside the timing; EVP_DecodeInit resets it on each pass, so no state from
  // the previous text is carried over.
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  for (auto _ : state) {
    int n = 0, tail = 0;
    EVP_DecodeInit(ctx);
    EVP_DecodeUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                     static_cast<int>(text.size()));
    // Final writes behind what Update has already written, so it needs the offset `n`; the decoded
    // length is the sum of both counts.
    EVP_DecodeFinal(ctx, out.data() + n, &tail);
    benchmark::DoNotOptimize(n + tail);
  }
  EVP_ENCODE_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Decode_memcpy(benchmark::State& state) {
  const std::string text =
      vq::codec::Base64Encode(RandomBytes(static_cast<std::size_t>(state.range(0))));
  // Sized and copied by the length of the text, not of the decoded bytes, so that its rate has the
  // same basis as the decoders'.
  vq::Bytes out(text.size());
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Registered size by size, the variants of one case next to each other.
void Register() {
  using Fn = void (*)(benchmark::State&);
  const struct {
    const char* name;
    Fn fn;
  } cases[] = {
      {"Encode/ours", Encode_ours},
      {"Encode/openssl", Encode_openssl},
      {"Encode/memcpy", Encode_memcpy},
      {"Decode/ours", Decode_ours},
      {"Decode/openssl", Decode_openssl},
      {"Decode/memcpy", Decode_memcpy},
      {"DecodeWrapped76/ours", DecodeWrapped76_ours},
      {"DecodeWrapped76/openssl", DecodeWrapped76_openssl},
  };
  // Size is the outer loop: all eight cases run at 1024 bytes, then at 65536, then at 1048576, 24
  // benchmarks in all. Swapping the loops would separate the variants that are to be compared.
  for (std::int64_t size : {1 << 10, 64 << 10, 1 << 20}) {
    for (const auto& c : cases) benchmark::RegisterBenchmark(c.name, c.fn)->Arg(size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the run, since only registered benchmarks are run. The names passed below
  // repeat parts of those in Register, so a renaming there has to be made here as well.
  Register();
  return vq::bench::RunWithRatios(argc, argv, "openssl",
                                  {{"Decode/", "ours", 0.3}, {"DecodeWrapped76/", "ours", 0.3}});
}
