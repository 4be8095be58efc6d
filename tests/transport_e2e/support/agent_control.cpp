/*
 * Carries out each control request as one blocking HTTP exchange on a connection of its own:
 * connect, send, read the response, shut down. The other methods are thin layers over call(),
 * either posting text unchanged or fetching the server's record and filtering it. Nothing is
 * cached between calls, so a query sees the record as it stands at that moment, and errors thrown
 * by call() pass straight through to the test.
 */
#include "support/agent_control.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <stdexcept>

namespace transport_e2e {

namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = boost::asio::ip::tcp;

AgentControl::AgentControl(std::string http_url, std::string token) : token_(std::move(token)) {
  const auto authority = http_url.substr(http_url.find("://") + 3);
  const auto colon = authority.rfind(':');
  host_ = authority.substr(0, colon);
  port_ = authority.substr(colon + 1);
}

json::value AgentControl::call(const std::string& method, const std::string& path,
                               const std::string& body) const {
  boost::asio::io_context io;
  tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(20));
  stream.connect(resolver.resolve(host_, port_));
  http::request<http::string_body> request(http::string_to_verb(method), path, 11);
  request.set(http::field::host, host_);
  request.set("x-quillomast-token", token_);
  request.set(http::field::content_type, "application/json");
  request.body() = body;
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  // Other success codes such as 204 throw too. The body must also be JSON, even for callers that
  // drop the result, because parse() throws otherwise.
  if (response.result_int() != 200)
    throw std::runtime_error("agent server control " + path + ": " +
                             std::to_string(response.result_int()) + " " + response.body());
  return json::parse(response.body());
}

void AgentControl::script(const std::string& text) const {
  call("POST", "/__control/script", text);
}

void AgentControl::faults(const std::string& text) const {
  call("POST", "/__control/faults", text);
}

std::vector<json::value> AgentControl::socket_messages(const std::string& type) const {
  std::vector<json::value> out;
  const auto record = call("GET", "/__control/requests");
  for (const auto& r : record.at("requests").as_array()) {
    const auto& entry = r.as_object();
    if (entry.at("kind") != "ws" || entry.at("method") != "MESSAGE") continue;
    const auto& message = entry.at("message");
    // With a type given, a message that is no object or has no "type" is skipped here; the
    // contains() test comes first because at() would throw on a missing key.
    if (!type.empty() && !(message.is_object() && message.as_object().contains("type") &&
                           message.at("type") == type.c_str()))
      continue;
    out.push_back(message);
  }
  return out;
}

std::vector<std::string> AgentControl::socket_opens() const {
  std::vector<std::string> out;
  const auto record = call("GET", "/__control/requests");
  for (const auto& r : record.at("requests").as_array()) {
    const auto& entry = r.as_object();
    if (entry.at("kind") == "ws" && entry.at("method") == "OPEN")
      out.emplace_back(entry.at("path").as_string());
  }
  return out;
}

}  // namespace transport_e2e
