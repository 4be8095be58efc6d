#pragma once

#include <string>

namespace remote_test {

// The test keyring's login collection, driven over D-Bus as a user would: locked at once, and
// unlocked with its password (with-keyring.sh gives it one line feed), without a prompt.
// Empty on success, else what went wrong.
std::string lock_login_keyring();
std::string unlock_login_keyring();

}  // namespace remote_test
