/*
 * Gives every ErrorKind a fixed text name from a table indexed by the enum's numeric value. A
 * compile-time check ties the rows to the enum, which lets the lookup index directly instead of
 * searching.
 */
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "tenvora/result.hpp"

namespace tenvora {

struct ErrorKindName {
  ErrorKind kind;
  std::string_view name;
};

// Each kind as the page reads it beside the error's text.
inline constexpr std::array<ErrorKindName, 19> kErrorKindNames = {{
    {ErrorKind::Other, "other"},
    {ErrorKind::TimedOut, "timed_out"},
    {ErrorKind::Closed, "closed"},
    {ErrorKind::NotConnected, "not_connected"},
    {ErrorKind::Unreachable, "unreachable"},
    {ErrorKind::TooLarge, "too_large"},
    {ErrorKind::Revoked, "revoked"},
    {ErrorKind::HistoryExpired, "history_expired"},
    {ErrorKind::SequenceGap, "sequence_gap"},
    {ErrorKind::RefusedByPeer, "refused_by_peer"},
    {ErrorKind::Refused, "refused"},
    {ErrorKind::Unauthentic, "unauthentic"},
    {ErrorKind::Invalid, "invalid"},
    {ErrorKind::Busy, "busy"},
    {ErrorKind::Cancelled, "cancelled"},
    {ErrorKind::NotFound, "not_found"},
    {ErrorKind::Uncommitted, "uncommitted"},
    {ErrorKind::Locked, "locked"},
    {ErrorKind::Unsupported, "unsupported"},
}};

// Looked up by position, so the rows must follow the enum and cover it.
constexpr bool names_follow_the_enum() {
  // Row i must hold the kind numbered i: row 1 has to be TimedOut, so swapping two rows stops the
  // build.
  for (std::size_t i = 0; i < kErrorKindNames.size(); ++i)
    if (static_cast<std::size_t>(kErrorKindNames[i].kind) != i) return false;
  // Unsupported is the last kind, numbered 18, which calls for 19 rows; a kind added after it has
  // to take its place here.
  return kErrorKindNames.size() == static_cast<std::size_t>(ErrorKind::Unsupported) + 1;
}
static_assert(names_follow_the_enum(), "every kind has its row, in the enum's order");

// The index is not range-checked, so the kind must be one of the enumerators.
constexpr std::string_view kind_name(ErrorKind kind) {
  return kErrorKindNames[static_cast<std::size_t>(kind)].name;
}

}  // namespace tenvora
