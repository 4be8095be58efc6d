/*
 * Keeps a mono recording in blocks of one second, each in a mapping of its own, so that growing it
 * never moves samples already stored. append() is the single path in: write() and write_silence()
 * give it a filler, and it asks open_block() for a new block at each block boundary. open_block()
 * takes the spare that refill() mapped ahead and calls wake_ so that another can be made. Samples
 * and table entries are stored before the atomic counts that announce them, so a reader works only
 * from the counts. join() ends the recording by copying the blocks out and releasing them.
 */
#include "vyx_stt/record_blocks.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "vyx_stt/level.hpp"

namespace vyx_stt {

namespace {

// Rounds up to whole pages, and to one page at least. With 4096-byte pages, 64000 bytes become 16
// * 4096 = 65536.
std::size_t page_rounded(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return std::max<std::size_t>(page, (bytes + page - 1) / page * page);
}

// Neither the meter nor recognition may see a value that is not a number.
float finite_or_zero(float x) {
  return std::isfinite(x) ? x : 0.0f;
}

// A failed exchange reloads seen, so the loop ends as soon as another thread has stored a value at
// least as large.
void raise_to(std::atomic<std::size_t>& most, std::size_t value) {
  auto seen = most.load(std::memory_order_relaxed);
  while (value > seen && !most.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

// A block holds one second, so max_seconds is also the number of blocks. A rate of 0 gives blocks
// of one sample, which keeps the later divisions by block_samples_ valid. The table gets its full
// size here, with null entries, and never moves while a reader indexes it.
RecordBlocks::RecordBlocks(std::uint32_t rate, std::uint32_t max_seconds,
                           std::function<void()> wake)
    : rate_(rate),
      block_samples_(std::max<std::uint32_t>(rate, 1)),
      block_bytes_(page_rounded(block_samples_ * sizeof(float))),
      max_blocks_(max_seconds),
      wake_(std::move(wake)),
      table_(std::make_unique<float*[]>(max_blocks_)) {
  // The first spare is ready before anything is written. With max_seconds at 0 nothing is mapped.
  refill();
}

// After join() placed_ is 0, so at most a spare is left to release.
RecordBlocks::~RecordBlocks() {
  const auto placed = placed_.load(std::memory_order_acquire);
  for (std::size_t k = 0; k < placed; ++k) unmap_block(table_[k]);
  unmap_block(spare_.exchange(nullptr));
}

float* RecordBlocks::map_block(bool prefault) {
  // A block of its own mapping goes back to the system the moment it is released, which a heap
  // allocation of this size need not.
  void* block = ::mmap(nullptr, block_bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | (prefault ? MAP_POPULATE : 0), -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null; callers test for null.
  if (block == MAP_FAILED) return nullptr;
  // fetch_add returns the count before this block, hence the + 1.
  raise_to(peak_mapped_, mapped_.fetch_add(1, std::memory_order_relaxed) + 1);
  return static_cast<float*>(block);
}

void RecordBlocks::unmap_block(float* block) {
  if (!block) return;
  ::munmap(block, block_bytes_);
  mapped_.fetch_sub(1, std::memory_order_relaxed);
}

// Looking at the slot and filling it are separate steps, so calls must not overlap: the second
// store would replace a block that nothing else points to.
void RecordBlocks::refill() {
  if (spare_.load(std::memory_order_acquire) != nullptr) return;
  // Once the last block is placed no further one can be needed, so no spare is made.
  if (placed_.load(std::memory_order_acquire) >= max_blocks_) return;
  // Touched here, so the writer never waits for the system to supply a page.
  if (float* block = map_block(true)) spare_.store(block, std::memory_order_release);
}

// Called only when index is a multiple of block_samples_. At 16000 samples a block, index 32000
// opens block 2. Null means the system gave no memory, and nothing has changed in the table.
float* RecordBlocks::open_block(std::size_t index, std::size_t& allocations) noexcept {
  const std::size_t k = index / block_samples_;
  float* block = spare_.exchange(nullptr, std::memory_order_acq_rel);
  if (!block) {
    // The feeder fell behind: one block made here beats dropping what was said.
    block = map_block(false);
    if (!block) return nullptr;
    ++allocations;
    writer_allocations_.fetch_add(1, std::memory_order_relaxed);
  }
  // The pointer goes in before the release store of placed_, so a thread that loads the new count
  // with acquire also finds the block.
  table_[k] = block;
  placed_.store(k + 1, std::memory_order_release);
  if (k + 1 < max_blocks_ && wake_) wake_();
  return block;
}

// Returns the number of frames not stored, either beyond the capacity or after a block could not
// be mapped. A write is cut at block boundaries: with 16000 samples a block and written_ at 15990,
// 30 frames become a run of 10 and a run of 20 in the next block.
template <typename Fill>
std::size_t RecordBlocks::append(std::size_t frames, Fill fill) noexcept {
  const std::size_t cap = capacity();
  // The inner min keeps the unsigned subtraction from wrapping.
  const std::size_t taken = std::min(frames, cap - std::min(cap, written_));
  std::size_t allocations = 0;
  std::size_t done = 0;
  while (done < taken) {
    const std::size_t at = written_ % block_samples_;
    float* block = at == 0 ? open_block(written_, allocations) : table_[written_ / block_samples_];
    if (!block) break;
    const std::size_t run = std::min(taken - done, block_samples_ - at);
    fill(block + at, done, run);
    written_ += run;
    done += run;
  }
  // Announced once, after the samples are in place, and also when the loop stopped early, so the
  // frames that did fit count.
  published_.store(written_, std::memory_order_release);
  raise_to(most_in_one_write_, allocations);
  return frames - done;
}

// Mixes each frame down to the mean of its channels. An incomplete last frame is rounded up and
// kept: 5 stereo values make 3 frames, the last being the mean of its one value.
std::size_t RecordBlocks::write(std::span<const float> interleaved,
                                std::uint32_t channels) noexcept {
  const std::size_t c = channels <= 1 ? 1 : channels;
  const std::size_t frames = (interleaved.size() + c - 1) / c;
  return append(frames, [&](float* out, std::size_t first, std::size_t count) {
    const float* in = interleaved.data() + first * c;
    const float* end = interleaved.data() + interleaved.size();
    for (std::size_t f = 0; f < count; ++f, in += c) {
      // Fewer than c values remain only in an incomplete last frame, and the division below uses
      // that smaller number.
      const auto n = std::min(c, static_cast<std::size_t>(end - in));
      float sum = 0.0f;
      for (std::size_t i = 0; i < n; ++i) sum += finite_or_zero(in[i]);
      out[f] = sum / static_cast<float>(n);
    }
  });
}

std::size_t RecordBlocks::write_silence(std::size_t frames) noexcept {
  return append(frames, [](float* out, std::size_t, std::size_t count) {
    std::fill(out, out + count, 0.0f);
  });
}

float RecordBlocks::level() const noexcept {
  // Read once, so the range stays fixed while the writer goes on.
  const std::size_t end = size();
  const std::size_t count = std::min(level_window(rate_), end);
  double sum = 0.0;
  // Sums run by run, since the range may span blocks. For the last 1000 of 16500 samples in blocks
  // of 16000, it takes 500 from the end of block 0 and 500 from the start of block 1.
  for (std::size_t at = end - count; at < end;) {
    const std::size_t offset = at % block_samples_;
    const std::size_t run = std::min(end - at, block_samples_ - offset);
    sum += sum_of_squares(std::span<const float>(table_[at / block_samples_] + offset, run));
    at += run;
  }
  return level_of(sum, count);
}

// The writer must have stopped and no level() call may be running, because the blocks are unmapped
// here. Each is released right after its copy, so the recording is not held twice in full.
std::vector<float> RecordBlocks::join() {
  const std::size_t total = size();
  published_.store(0, std::memory_order_release);
  unmap_block(spare_.exchange(nullptr));
  std::vector<float> out;
  // Pages of the reserved room are touched only as the blocks are copied in.
  out.reserve(total);
  const auto placed = placed_.load(std::memory_order_acquire);
  for (std::size_t k = 0; k < placed; ++k) {
    const std::size_t first = k * block_samples_;
    // The last block is usually part full: 40000 samples in blocks of 16000 give runs of 16000,
    // 16000 and 8000.
    const std::size_t run = std::min(block_samples_, total - std::min(total, first));
    out.insert(out.end(), table_[k], table_[k] + run);
    unmap_block(std::exchange(table_[k], nullptr));
  }
  placed_.store(0, std::memory_order_release);
  return out;
}

RecordBlocks::Stats RecordBlocks::stats() const {
  // Each counter is loaded separately, so during a write the values may belong to slightly
  // different moments.
  return Stats{
      .samples = size(),
      .blocks_mapped = mapped_.load(std::memory_order_relaxed),
      .peak_blocks_mapped = peak_mapped_.load(std::memory_order_relaxed),
      .block_bytes = block_bytes_,
      .writer_allocations = writer_allocations_.load(std::memory_order_relaxed),
      .most_allocations_in_one_write = most_in_one_write_.load(std::memory_order_relaxed),
  };
}

}  // namespace vyx_stt
