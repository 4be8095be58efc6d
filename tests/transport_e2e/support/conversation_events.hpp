#pragma once

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <string>

namespace transport_e2e {

// True for the phone's line of a desktop event of `type` for this request (by request_id, or by
// task_id for prompts and files).
bool desktop_event(const boost::json::value& line, const std::string& type, const std::string& id);

// `count` stored messages, user and assistant in turn, reading "<prefix> <i>".
boost::json::array conversation_messages(std::size_t count, const std::string& prefix);

}  // namespace transport_e2e
