#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <tenvora/result.hpp>

namespace fw {

using Json = boost::json::value;

// The page may send a raw byte payload instead of a JSON value.
struct BytePayload {
  std::vector<std::uint8_t> data;
};
using InvokeArgs = std::variant<Json, BytePayload>;

inline constexpr const char* kNoAnswer = "the command ended without an answer";

// Carries one answer back to the page. Answer from any thread; the page sees it on the main
// thread. Only the first answer counts. When the last copy goes unanswered, the page gets
// kNoAnswer as the error, so its promise never stays pending.
class Reply {
 public:
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void deliver(bool ok, Json value) = 0;  // error side: value is the error text
    // An error with its kind; a sink that shows only text takes the text.
    virtual void deliver_error(const tenvora::Error& error) { deliver(false, Json(error.message)); }
  };

  Reply() = default;
  explicit Reply(std::shared_ptr<Sink> sink);

  void resolve(Json result);
  void reject(std::string message);  // of the kind "other"
  void reject(tenvora::Error error);
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// One command call as the page sent it.
struct InvokeCall {
  std::string name;
  InvokeArgs args;
  std::string window_label;  // the window whose page sent the call
  Reply reply;
};

}  // namespace fw
