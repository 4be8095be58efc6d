// bench_artifact: for files of 1, 16 and 100 MiB, MiB/s of
//   - AES-256-GCM alone over the bytes, in the file's 64 KiB chunks;
//   - a plain upload of the same bytes over the same HTTPS client to the development relay;
//   - publishing: the plaintext streamed in (from memory, so no network is counted there), sealed,
//     granted and uploaded;
// the ratios of publishing to each, and how much the peak resident memory grows while a file is
// published. Aims: publishing at least 0.4x the plain upload, and a growth under 16 MiB that is
// the same for 16 and 100 MiB.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <boost/json.hpp>

#include "support/paired_route.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/clock.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "tenvora_remote_artifact/publish.hpp"
#include "tenvora_sidecar_client/artifact_http_client.hpp"
#include "tenvora_sidecar_client/bounded_read.hpp"

namespace {

using namespace tenvora_remote;
using namespace tenvora_remote::artifact;
using namespace tenvora_sidecar_client;
using Clock = std::chrono::steady_clock;
// Binary megabytes: the rates and the memory growth below are byte counts divided by this.
constexpr double kMiB = 1024.0 * 1024.0;

// Peak and current resident memory, in bytes, and a way to restart the peak.
std::uint64_t status_kib(const char* key) {
  // The kernel writes lines such as "VmRSS:    2048 kB". The text after the key goes to stoull,
  // which skips the blanks and stops at the unit, so 2048 becomes 2097152 bytes. A key that is not
  // found gives 0.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
  }
  return 0;
}
void restart_peak() {
  // Writing 5 here makes Linux set VmHWM back to the current resident size. The temporary stream
  // is flushed and closed at the end of the statement, so the peak has restarted before the
  // function returns.
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The deterministic bytes of a file, made piece by piece.
void fill(std::span<std::uint8_t> out, std::uint64_t offset) {
  for (auto& byte : out) {
    // The byte depends on its absolute offset alone, so the content is the same however the
    // callers cut it into pieces. The shifted term changes every 512 bytes and keeps the 256-byte
    // cycle of the product from simply repeating: offset 0 gives 0, offset 512 gives 1.
    byte = static_cast<std::uint8_t>((offset * 131) ^ (offset >> 9));
    ++offset;
  }
}

// The agent server's download of one generated file, from memory.
class GeneratedResponse : public HttpResponse {
 public:
  explicit GeneratedResponse(std::uint64_t size) : size_(size) {}
  unsigned status() const override { return 200; }
  std::optional<std::string> header(std::string_view name) const override {
    // Names are matched exactly as spelled here, in lower case; another spelling gets nothing.
    if (name == "content-length") return std::to_string(size_);
    if (name == "content-type") return "application/octet-stream";
    return std::nullopt;
  }
  std::optional<std::uint64_t> declared_length() const override { return size_; }
  boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_body(std::uint64_t limit,
                                                                   AwaitedBodySink take) override {
    // A body over the limit is refused before a single byte is made.
    if (size_ > limit) co_return tenvora::fail(tenvora::ErrorKind::TooLarge, "too large");
    while (sent_ < size_) {
      // The last piece is cut to what remains, so the sink receives exactly size_ bytes in total.
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece_.size(), size_ - sent_));
      // The bytes are made from the old sent_, which is their offset, so it may move on only
      // afterwards.
      fill({piece_.data(), n}, sent_);
      sent_ += n;
      // The sink sees a view of piece_, which the next round overwrites. Awaiting it here keeps
      // the buffer unchanged until the sink has finished; a false answer ends the body early.
      const bool taken = co_await take({piece_.data(), n});
      if (!taken) co_return tenvora::fail(tenvora::ErrorKind::Refused, "refused");
    }
    co_return sent_;
  }

 private:
  std::uint64_t size_;
  std::uint64_t sent_ = 0;
  // One reused piece is all the body storage the source needs, whatever the file's size, so the
  // source itself does not make the measured memory grow with the file.
  std::array<std::uint8_t, 65'536> piece_{};
};

// Stands in for the agent server's side of the client interface. The request is ignored, and each
// send gets a new response that starts at offset 0.
class GeneratedAgent : public ArtifactHttp {
 public:
  explicit GeneratedAgent(std::uint64_t size) : size_(size) {}
  boost::asio::awaitable<std::unique_ptr<HttpResponse>> send(HttpRequest) override {
    co_return std::make_unique<GeneratedResponse>(size_);
  }

 private:
  std::uint64_t size_;
};

// Rate of sealing alone on one thread. Making the input with fill is inside the timed loop, so its
// cost is part of the figure.
double aes_alone(std::uint64_t size) {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 12> nonce{};
  // The output has 16 bytes beyond a full chunk, where the tag of that chunk goes.
  std::vector<std::uint8_t> in(65'536), out(65'536 + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Chooses the cipher and sets up the key once, before the clock starts.
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
  const auto start = Clock::now();
  for (std::uint64_t at = 0; at < size; at += in.size()) {
    const int n = static_cast<int>(std::min<std::uint64_t>(in.size(), size - at));
    fill({in.data(), static_cast<std::size_t>(n)}, at);
    int len = 0;
    // Null cipher and key keep those already set and start a new message, so a chunk pays for its
    // own GCM start but not for another key setup.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data());
    // A null output makes OpenSSL take the input as associated data: it is authenticated, not
    // encrypted. It must come before the chunk's plaintext.
    EVP_EncryptUpdate(ctx, nullptr, &len, in.data(), 100);  // associated data of a chunk
    EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), n);
    // GCM has no bytes left to write here; the call completes the tag, which can be read only
    // after it.
    EVP_EncryptFinal_ex(ctx, out.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + n);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EVP_CIPHER_CTX_free(ctx);
  return static_cast<double>(size) / kMiB / seconds;
}

// What the relay measurements share: one app, one relay, one HTTPS client and one paired route for
// all sizes. The route is declared last and so is destroyed before the members it was paired with.
struct Bench {
  remote_test::TestApp app;
  remote_test::DevRelay relay;
  remote_test::TempDir dir;
  remote_test::WorkerLog workers;
  std::shared_ptr<ArtifactHttp> client;
  artifact_test::PairedRoute route;

  Bench() {
    client = make_artifact_http().value();
    route = artifact_test::pair_through_relay(
        app, relay, dir / "remote.json",
        SidecarConfig{"ws://127.0.0.1:9", std::string(64, 'a'), "Bench", "macos", "0.1.15"},
        std::make_shared<MemorySecretStore>(), workers);
  }

  // A grant for raw bytes and their upload; the upload alone is timed.
  double plain_upload(std::uint64_t size) {
    const auto path = dir / "plain.bin";
    std::array<std::uint8_t, 32> digest{};
    {
      // The inner block closes the stream, so the whole file is on disk before the upload opens it
      // by path. The digest is taken in the same pass, which avoids holding the file in memory.
      std::ofstream out(path, std::ios::binary);
      std::vector<std::uint8_t> piece(65'536);
      EVP_MD_CTX* hash = EVP_MD_CTX_new();
      EVP_DigestInit_ex(hash, EVP_sha256(), nullptr);
      for (std::uint64_t at = 0; at < size; at += piece.size()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - at));
        fill({piece.data(), n}, at);
        EVP_DigestUpdate(hash, piece.data(), n);
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
      }
      EVP_DigestFinal_ex(hash, digest.data(), nullptr);
      EVP_MD_CTX_free(hash);
    }
    // The same id goes into the grant and into the upload's header, tying the two requests
    // together.
    const std::string artifact_id = protocol::random_b64();
    protocol::CompactObject body;
    body.text("route_id", route.route_id)
        .text("artifact_id", artifact_id)
        .text("ciphertext_sha256", b64_encode(digest))
        .integer("ciphertext_size", size)
        .integer("expires_at", now_millis() + 3'000'000);
    // The authentication headers are computed over this exact text, so the same string must be
    // sent as the body; serializing it again could change bytes.
    const std::string text = body.finish();
    auto capability = route.service->core()->secret_store()->load_capability(route.route_id);
    const SigningKey key = route.service->core()->identity().signing_key();
    auto headers =
        protocol::signed_auth_headers("POST", "/v1/artifacts/grants", route.route_id, "desktop",
                                      crypto::as_bytes(text), (*capability)->token.view(), key);
    HttpRequest grant;
    grant.method = "POST";
    grant.url = relay.origin() + "/v1/artifacts/grants";
    for (const auto& [name, value] : headers->entries()) grant.headers.emplace_back(name, value);
    grant.headers.emplace_back("Content-Type", "application/json");
    grant.body = text;
    auto granted = app.run(client->send(std::move(grant)));
    const auto reply = app.run(read_bounded(*granted, 16'384)).value();
    // Only a 201 is taken to carry the upload token; anything else is reported and gives a rate of
    // 0.
    if (granted->status() != 201) {
      std::fprintf(stderr, "grant refused: %s\n", reply.c_str());
      return 0;
    }
    const std::string token(boost::json::parse(reply).at("upload_token").as_string());

    HttpRequest upload;
    upload.method = "PUT";
    upload.url = relay.origin() + "/v1/artifacts";
    upload.headers = {{"Authorization", "Artifact " + token},
                      {"Content-Type", "application/octet-stream"},
                      {"Content-Length", std::to_string(size)},
                      {"X-Tenvora-Route-Id", route.route_id},
                      {"X-Tenvora-Artifact-Id", artifact_id}};
    upload.body_file = path;
    upload.idle_limit = std::chrono::seconds(30);
    // The clock starts after the file, its digest and the grant are done, and stops once the
    // relay's answer has been read.
    const auto start = Clock::now();
    auto stored = app.run(client->send(std::move(upload)));
    const auto answer = app.run(read_bounded(*stored, 16'384));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!stored || stored->status() != 201) std::fprintf(stderr, "plain upload refused\n");
    (void)answer;
    std::filesystem::remove(path);
    return static_cast<double>(size) / kMiB / seconds;
  }

  // Publishing of one generated file; its rate and the peak resident growth while it ran.
  std::pair<double, double> publish(std::uint64_t size) {
    // The source is memory, while the relay side uses the same client as the plain upload, so the
    // two rates compare like with like.
    ArtifactPublisher publisher;
    publisher.local = std::make_shared<GeneratedAgent>(size);
    publisher.relay = client;
    publisher.blocking = app.runtime().blocking().get_executor();
    const PublishTarget target{route.route_id, "local-1", "session-1", "task-1"};
    const LocalArtifact entry{"big.bin", std::nullopt, "big.bin", "file", size, 1};
    // The order matters: the current size is read first, then the peak restarts, then the work
    // runs. An earlier peak, such as that of a larger file, would otherwise hide this one's
    // growth.
    const std::uint64_t before = status_kib("VmRSS:");
    restart_peak();
    const auto start = Clock::now();
    auto payload =
        app.run(publish_one(publisher, *route.service->core(), target, relay.origin(), entry));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::uint64_t peak = status_kib("VmHWM:");
    if (!payload) std::fprintf(stderr, "publishing failed: %s\n", payload.error().c_str());
    // From 50 MiB before to a peak of 58 MiB the growth is 8.0. A peak at or below the start gives
    // 0, since the unsigned subtraction would wrap round.
    return {static_cast<double>(size) / kMiB / seconds,
            peak > before ? static_cast<double>(peak - before) / kMiB : 0.0};
  }
};

}  // namespace

int main() {
  // Pairing happens once, here, outside all timed spans.
  Bench bench;
  struct Size {
    const char* label;
    std::uint64_t bytes;
  };
  // The largest plaintext makes a file of exactly 100 MiB.
  const Size sizes[] = {{"1 MiB", 1 << 20}, {"16 MiB", 16 << 20}, {"100 MiB", kMaxPlaintextSize}};
  std::printf("%-8s %10s %12s %12s %10s %10s %12s\n", "file", "AES MiB/s", "upload MiB/s",
              "publish MiB/s", "pub/upload", "pub/AES", "peak +MiB");
  // The three measurements of a size run one after another, so they do not compete for the
  // processor. Publishing at 40 MiB/s against an upload at 80 prints 0.50.
  for (const Size& size : sizes) {
    const double aes = aes_alone(size.bytes);
    const double upload = bench.plain_upload(size.bytes);
    const auto [publish, growth] = bench.publish(size.bytes);
    std::printf("%-8s %10.0f %12.1f %12.1f %10.2f %10.3f %12.1f\n", size.label, aes, upload,
                publish, publish / upload, publish / aes, growth);
  }
  // The aims are printed for the reader to compare; the exit status does not depend on them.
  std::printf(
      "\nAims: pub/upload >= 0.40; peak growth under 16 MiB and the same for 16 and 100 MiB.\n");
  return 0;
}
