/*
 * Runs a model server as a child process and steers it over HTTPS with libcurl. The constructor
 * reads one line from the child to learn its origin, model URL, size and digest. Later changes are
 * posted to the control address, and the reply refreshes size and digest. source() returns a copy,
 * so fetch it again after faults() or resize().
 */
#pragma once

#include <curl/curl.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <vyx_stt/model_source.hpp>

#include <tenvora/build_paths.hpp>
#include "support.hpp"

namespace stt_test {

// One HTTPS call trusted through the test CA; the body of the answer.
inline std::string https_call(const std::string& method, const std::string& url,
                              const std::string& body = "") {
  CURL* curl = curl_easy_init();
  std::string out;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(
      curl, CURLOPT_CAINFO,
      (std::string(build_paths::source_dir()) + "/tools/dev-relay/certs/ca.pem").c_str());
  // libcurl keeps only the pointer, so the body must live until the transfer is done; the caller's
  // string does. An empty body still goes out as a POST of zero length.
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning a count other than size * n would make libcurl abort the transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* to) {
        static_cast<std::string*>(to)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  const auto code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // An HTTP error status still counts as CURLE_OK here, so callers have to judge the body
  // themselves.
  if (code != CURLE_OK) throw std::runtime_error("control call failed: " + url);
  return out;
}

// The development model host as a child process; it ends when our end of its input closes.
class ModelHost {
 public:
  explicit ModelHost(std::uint64_t size = 3'000'000, const std::string& file = "") {
    ::setenv("SSL_CERT_FILE",
             (std::string(build_paths::source_dir()) + "/tools/dev-relay/certs/ca.pem").c_str(), 1);
    int out[2], in[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited in[1], its
    // own input would never reach end of file and it would not end with us.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    std::vector<std::string> argv{
        "node", std::string(build_paths::source_dir()) + "/tools/dev-model-host/dev-model-host",
        "--exit-with-stdin", "--size", std::to_string(size)};
    if (!file.empty()) argv.insert(argv.end(), {"--file", file});
    // The parent's copies of the child's ends are closed next, so the read loop meets end of file
    // if the child dies before it prints a line.
    child_.emplace(argv, out[1], in[0]);
    ::close(out[1]);
    ::close(in[0]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    // The label words are read only to step over them. A size that is not a number fails the
    // stream and leaves sha_ empty, which the length check catches.
    std::istringstream words(line);
    std::string listening, on, url_word, size_word, sha_word;
    words >> listening >> on >> origin_ >> url_word >> url_ >> size_word >> size_ >> sha_word >>
        sha_;
    if (listening != "listening" || sha_.size() != 64)
      throw std::runtime_error("development model host said: " + line);
  }
  ~ModelHost() {
    ::close(stdin_);
    child_.reset();
  }

  // Sets the fault switches (and options); the source then describes the file served.
  void faults(const std::string& list, const std::string& options = "{}") {
    // The list is spliced into the JSON as it stands, so each name must bring its own quotes. An
    // empty list clears the array.
    apply(R"({"faults":[)" + list + R"(],"options":)" + options + "}");
  }
  // New generated content of this size.
  void resize(std::uint64_t size) { apply(R"({"size":)" + std::to_string(size) + "}"); }
  void release() { https_call("POST", origin_ + "/__control/release"); }

  // Requests answered and body bytes sent since the last change.
  boost::json::object served() const {
    return boost::json::parse(https_call("GET", origin_ + "/__control/requests")).as_object();
  }
  std::int64_t requests() const { return served().at("requests").as_int64(); }

  vyx_stt::ModelSource source() const {
    return vyx_stt::ModelSource{.url = url_, .size = size_, .sha256 = sha_};
  }

 private:
  void apply(const std::string& state) {
    const auto reply = boost::json::parse(https_call("POST", origin_ + "/__control/state", state));
    const auto& o = reply.as_object();
    // Thrown before size_ and sha_ change, so source() keeps its earlier values after a refusal.
    if (!o.contains("sha256")) throw std::runtime_error("refused: " + state);
    size_ = static_cast<std::uint64_t>(o.at("size").as_int64());
    sha_ = std::string(o.at("sha256").as_string());
  }

  std::optional<Child> child_;
  int stdin_ = -1;
  std::string origin_, url_, sha_;
  std::uint64_t size_ = 0;
};

}  // namespace stt_test
