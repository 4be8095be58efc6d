// The protocol's own seal and open on events of the measured sizes.
#include <benchmark/benchmark.h>

#include "fixtures.hpp"
#include "phone_sealer.hpp"
#include "tenvora_remote/protocol/envelope.hpp"
#include "tenvora_remote/protocol/route_keys.hpp"

namespace protocol_bench {
namespace {

// Keys loaded and the link key derived for each event.
void seal(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const IdentityMaterial desktop = desktop_identity();
  const PersistedDevice phone = paired_phone();
  const RemoteEvent event = desktop_event(bytes);
  for (auto _ : state) {
    // Sealing takes the same arguments on each pass, so the iterations repeat equal work and their
    // average is meaningful.
    auto frame = seal_event(desktop, phone, 1, 0, event);
    if (!frame) {
      // SkipWithError only marks the run as failed and does not leave the loop, so the break is
      // needed before the empty result is dereferenced. A run marked this way is left out of the
      // summary's figures.
      state.SkipWithError(frame.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(frame->ciphertext.data());
  }
  state.SetItemsProcessed(state.iterations());
  // Throughput counts the size asked for through the benchmark argument, not the length of the
  // ciphertext.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The phone's frame is sealed once before the loop, so only opening is timed. The same frame is
// opened on each pass; if open_event refused a repeat, the run would end with an error.
void open(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const IdentityMaterial desktop = desktop_identity();
  const PersistedDevice phone = paired_phone();
  const CiphertextFrame frame =
      seal_as_phone(phone_identity(), desktop, phone.route_id, 1, phone_event(bytes));
  for (auto _ : state) {
    auto opened = open_event(desktop, phone, frame);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(opened->event.event_id.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// As the route worker does it: the route's keys set up once, then every event.
void seal_route(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const IdentityMaterial desktop = desktop_identity();
  const PersistedDevice phone = paired_phone();
  const RemoteEvent event = desktop_event(bytes);
  // The cache must outlive the loop: declared inside it, each event would start from an empty
  // cache and pay for the key setup again. The keys_for call stays in the timed part, so the
  // lookup counts towards each event.
  RouteKeyCache cache;
  for (auto _ : state) {
    auto keys = cache.keys_for(desktop, phone);
    auto frame = seal_event(*keys, phone, 1, 0, event);
    if (!frame) {
      state.SkipWithError(frame.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(frame->ciphertext.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Uses the same kind of frame as open, so the gap between the two results is the cost of preparing
// keys per event.
void open_route(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const IdentityMaterial desktop = desktop_identity();
  const PersistedDevice phone = paired_phone();
  const CiphertextFrame frame =
      seal_as_phone(phone_identity(), desktop, phone.route_id, 1, phone_event(bytes));
  RouteKeyCache cache;
  for (auto _ : state) {
    auto keys = cache.keys_for(desktop, phone);
    auto opened = open_event(*keys, phone, frame);
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(opened->event.event_id.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// The library names each run after its function and argument, as in "seal/" followed by the size.
// The summary finds its figures by these strings, so a renamed function or a changed size loses
// its row without an error.
BENCHMARK(seal)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(open)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(seal_route)->Arg(kSmallEvent)->Arg(kLargeEvent);
BENCHMARK(open_route)->Arg(kSmallEvent)->Arg(kLargeEvent);

}  // namespace
}  // namespace protocol_bench
