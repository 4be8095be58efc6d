#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <string>

#include "seam/fake_seam.hpp"
#include "support/artifact_support.hpp"
#include "tenvora_remote/crypto.hpp"

namespace artifact_test {

using seam_test::FakeSeam;
using seam_test::reply;
using seam_test::ScriptedResponse;
using seam_test::SeenRequest;
using seam_test::TestRuntime;

// One file the agent server lists and serves, with the faults of its download.
struct AgentFile {
  Bytes bytes;
  std::string content_type = "text/plain";
  double modified_at = 1'800'000'000;
  std::optional<std::string> content_length;  // overrides the true length when set
  bool no_content_length = false;
  std::size_t cut_at = std::string::npos;    // the body stops here (read failure)
  std::size_t short_at = std::string::npos;  // the body ends cleanly here
  unsigned status = 200;
  bool unreachable = false;
};

inline AgentFile agent_file(Bytes bytes, std::string content_type = "text/plain") {
  AgentFile file;
  file.bytes = std::move(bytes);
  file.content_type = std::move(content_type);
  return file;
}

// The agent server's artifact list and downloads for one session.
class FakeAgent {
 public:
  std::map<std::string, AgentFile> files;  // by path, listed in path order
  std::optional<std::string> list_body;    // replaces the generated list
  unsigned list_status = 200;
  bool list_unreachable = false;

  std::shared_ptr<FakeSeam> http();
  static std::string list_of(const std::map<std::string, AgentFile>& files);

 private:
  std::unique_ptr<fw::net::SeamResponse> answer(const SeenRequest& seen);
};

// What the relay does to one grant or upload instead of its normal answer.
enum class RelayFault {
  Unreachable,
  Status200,
  ExtraKey,
  WindowTooLong,     // upload_expires_at now + 330,001
  WindowClosed,      // upload_expires_at now
  WindowPastExpiry,  // upload_expires_at after expires_at
  OtherArtifactId,
  OtherHash,
  OtherSize,
  OtherExpiry,
  ShortToken,  // 31 bytes
  PaddedToken,
  TooLarge,           // a reply of 16,385 bytes
  StoredCapitalised,  // upload: "Stored"
  NotJson,
};

// Grants and uploads as the relay would answer them, checking what the desktop sends.
class FakeRelay {
 public:
  FakeRelay(std::string desktop_identity_public, std::string capability)
      : desktop_identity_public_(std::move(desktop_identity_public)),
        capability_(std::move(capability)) {}

  std::deque<RelayFault> grant_faults;   // one is used per grant
  std::deque<RelayFault> upload_faults;  // one is used per upload
  std::function<std::uint64_t()> clock;

  struct Stored {
    std::string route_id;
    Bytes bytes;
  };
  std::map<std::string, Stored> stored;  // by artifact id
  std::vector<std::string> refusals;     // why a request was refused, in order

  std::shared_ptr<FakeSeam> http();

 private:
  struct Grant {
    std::string route_id, artifact_id, hash, token;
    std::uint64_t size = 0, expires_at = 0, upload_expires_at = 0;
    bool used = false;
  };
  std::unique_ptr<fw::net::SeamResponse> answer(const SeenRequest& seen);
  std::unique_ptr<fw::net::SeamResponse> grant(const SeenRequest& seen);
  std::unique_ptr<fw::net::SeamResponse> upload(const SeenRequest& seen);
  std::unique_ptr<fw::net::SeamResponse> refuse(unsigned status, std::string why);

  std::string desktop_identity_public_;
  std::string capability_;
  std::map<std::string, Grant> grants_;  // by token
};

}  // namespace artifact_test
