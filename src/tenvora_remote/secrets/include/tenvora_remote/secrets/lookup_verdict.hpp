#pragma once

#include <cstddef>

#include "tenvora/result.hpp"

namespace tenvora_remote {

// What one search of the Secret Service found, after any unlock it asked for.
struct LookupFacts {
  bool failed = false;             // the search (or the collection's state) could not be read
  bool failed_as_locked = false;   // it failed with the service's "is locked" error
  std::size_t open_items = 0;      // matching items that are unlocked
  std::size_t locked_items = 0;    // matching items still locked: an unlock prompt was dismissed
  bool collection_locked = false;  // the default collection is locked
};

enum class LookupVerdict { Present, Absent, Locked, Unavailable };

// A locked keychain answers "no item" without an error, so "absent" is only what an unlocked
// keychain says: a locked item, or a locked collection that may hide one, is Locked, never
// absent, and nothing is made in its place.
LookupVerdict judge_lookup(const LookupFacts& facts);

// Whether start-up should still wait for an unlock: any of the items, or the default
// collection, is locked. Asked without prompting, so open items elsewhere do not count.
bool still_locked(const LookupFacts& facts);

// The error text of a verdict that is neither present nor absent.
tenvora::Error lookup_error(LookupVerdict verdict);

}  // namespace tenvora_remote
