#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vyx_stt {

// The mono samples of one recording at the device rate, in blocks of one second each. The audio
// thread (the one writer) only writes into blocks another thread prepared ahead of need, the
// level meter reads the newest samples without a lock, and stop joins the blocks once. The length
// limit is a number of blocks, so it is the same count at every rate.
class RecordBlocks {
 public:
  struct Stats {
    std::size_t samples = 0;             // held
    std::size_t blocks_mapped = 0;       // now, the spare included
    std::size_t peak_blocks_mapped = 0;  // the most at any moment
    std::size_t block_bytes = 0;         // the memory of one block
    // Blocks the writer had to make itself because no spare was ready, and the most of them in
    // one write.
    std::size_t writer_allocations = 0;
    std::size_t most_allocations_in_one_write = 0;
  };

  // `wake` asks the feeding thread to call refill() soon; the writer calls it, so it must return
  // at once. Prepares the first block.
  RecordBlocks(std::uint32_t rate, std::uint32_t max_seconds, std::function<void()> wake);
  ~RecordBlocks();
  RecordBlocks(const RecordBlocks&) = delete;
  RecordBlocks& operator=(const RecordBlocks&) = delete;

  std::uint32_t rate() const { return rate_; }
  // The most samples the recording holds.
  std::size_t capacity() const { return block_samples_ * max_blocks_; }

  // Feeding thread: makes the spare block when none is ready and the limit leaves room for one.
  void refill();

  // Writer: one mono sample per frame of `channels` interleaved samples (0 counts as 1), the mean
  // of the frame, the last frame taking what is left; non-finite samples count as 0. Answers how
  // many frames were dropped at the limit.
  std::size_t write(std::span<const float> interleaved, std::uint32_t channels) noexcept;
  // Writer: `frames` samples of silence (a hole in the stream).
  std::size_t write_silence(std::size_t frames) noexcept;

  // Any thread: how many samples were written; the meter's level of the newest tenth of a second.
  std::size_t size() const noexcept { return published_.load(std::memory_order_acquire); }
  float level() const noexcept;

  // Once the writer is gone and nobody reads: all samples in one vector, each block released as
  // soon as it was copied, so the recording is never held twice.
  std::vector<float> join();

  Stats stats() const;

 private:
  float* map_block(bool prefault);
  void unmap_block(float* block);
  // The block that starts at sample `index`; null when no memory could be had.
  float* open_block(std::size_t index, std::size_t& allocations) noexcept;
  template <typename Fill>
  std::size_t append(std::size_t frames, Fill fill) noexcept;

  const std::uint32_t rate_;
  const std::size_t block_samples_;
  const std::size_t block_bytes_;
  const std::size_t max_blocks_;
  const std::function<void()> wake_;

  // Fixed at construction, so the meter reads entries without a lock: entry k is written before
  // the count that covers its samples is published.
  std::unique_ptr<float*[]> table_;
  std::atomic<float*> spare_{nullptr};     // only the feeder fills it, only the writer takes it
  std::atomic<std::size_t> placed_{0};     // blocks in the table
  std::size_t written_ = 0;                // the writer's own count
  std::atomic<std::size_t> published_{0};  // the count readers see
  std::atomic<std::size_t> mapped_{0};
  std::atomic<std::size_t> peak_mapped_{0};
  std::atomic<std::size_t> writer_allocations_{0};
  std::atomic<std::size_t> most_in_one_write_{0};
};

}  // namespace vyx_stt
