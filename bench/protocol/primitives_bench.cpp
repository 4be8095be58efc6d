// The raw primitives alone, on the event texts that seal and open carry.
#include <benchmark/benchmark.h>

#include "fixtures.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/envelope.hpp"

namespace protocol_bench {
namespace {

// The input of one benchmark: an encoded desktop event of `bytes` bytes with a random key and
// nonce. It is built before the timed loop and reused by every iteration, so the set-up stays out
// of the figures.
struct Data {
  std::string text;
  std::string associated;
  crypto::Secret<32> key;
  std::array<std::uint8_t, 12> nonce{};

  explicit Data(std::size_t bytes) : text(*desktop_event(bytes).encode()) {
    crypto::random_fill(key.bytes());
    crypto::random_fill(nonce);
    // An associated-data text of the protocol's own length.
    associated = aad(paired_phone().route_id, std::string(22, 'k'), std::string(22, 'k'),
                     std::string(43, 'i'), std::string(43, 'i'), {}, {}, 1);
  }
};

// Runs after the loop, when iterations() holds the full count. The byte rate counts the event text
// alone, not the associated data: 1000 iterations at 1024 bytes give 1,024,000.
void finish(benchmark::State& state, std::size_t bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Each iteration repeats the same seal, nonce included, and its time covers creating and releasing
// the result. DoNotOptimize keeps the compiler from dropping work whose output nobody reads.
void aes256gcm_seal(benchmark::State& state) {
  Data d(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto sealed = crypto::aes256gcm_seal(d.key, d.nonce, crypto::as_bytes(d.associated),
                                         crypto::as_bytes(d.text));
    benchmark::DoNotOptimize(sealed->data());
  }
  finish(state, d.text.size());
}

void aes256gcm_open(benchmark::State& state) {
  Data d(static_cast<std::size_t>(state.range(0)));
  // Sealed once, outside the loop. Opening must get the same key, nonce and associated data, or
  // authentication fails.
  const auto sealed = *crypto::aes256gcm_seal(d.key, d.nonce, crypto::as_bytes(d.associated),
                                              crypto::as_bytes(d.text));
  for (auto _ : state) {
    auto opened = crypto::aes256gcm_open(d.key, d.nonce, crypto::as_bytes(d.associated), sealed);
    benchmark::DoNotOptimize(opened->data());
  }
  finish(state, d.text.size());
}

// Hands the raw seed to every call, unlike ed25519_sign_loaded below, so the two together show
// what holding a loaded key saves.
void ed25519_sign(benchmark::State& state) {
  Data d(static_cast<std::size_t>(state.range(0)));
  const IdentityMaterial desktop = desktop_identity();
  crypto::Secret<32> seed(desktop.identity_seed);
  for (auto _ : state) {
    auto signature = crypto::ed25519_sign(seed, crypto::as_bytes(d.text));
    benchmark::DoNotOptimize(signature.data());
  }
  finish(state, d.text.size());
}

// With the key loaded once, as the route's keys hold it.
void ed25519_sign_loaded(benchmark::State& state) {
  Data d(static_cast<std::size_t>(state.range(0)));
  const SigningKey key = desktop_identity().signing_key();
  for (auto _ : state) {
    auto signature = key.sign(crypto::as_bytes(d.text));
    benchmark::DoNotOptimize(signature.data());
  }
  finish(state, d.text.size());
}

void ed25519_verify(benchmark::State& state) {
  Data d(static_cast<std::size_t>(state.range(0)));
  const IdentityMaterial desktop = desktop_identity();
  crypto::Secret<32> seed(desktop.identity_seed);
  const auto signature = crypto::ed25519_sign(seed, crypto::as_bytes(d.text));
  const auto public_key = desktop.identity_public();
  for (auto _ : state) {
    bool ok = crypto::ed25519_verify(public_key, crypto::as_bytes(d.text), signature);
    // A rejected signature ends the run with an error, so its time is not reported as a
    // verification. SkipWithError does not leave the loop by itself, hence the break.
    if (!ok) {
      state.SkipWithError("signature did not verify");
      break;
    }
  }
  finish(state, d.text.size());
}

// Takes no size and no Data: the agreement works on two 32-byte keys whatever the event's length,
// so only items are counted.
void x25519(benchmark::State& state) {
  const IdentityMaterial desktop = desktop_identity();
  const auto peer = phone_identity().exchange_public();
  crypto::Secret<32> secret(desktop.exchange_secret);
  for (auto _ : state) {
    auto shared = crypto::x25519_shared(secret, peer);
    benchmark::DoNotOptimize(shared->data());
  }
  state.SetItemsProcessed(state.iterations());
}

// Each Arg becomes range(0), so the sealing, opening, signing and verifying benchmarks run once
// with 1024 bytes and once with 65536.
BENCHMARK(aes256gcm_seal)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(aes256gcm_open)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(ed25519_sign)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(ed25519_sign_loaded)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(ed25519_verify)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(x25519);

}  // namespace
}  // namespace protocol_bench
