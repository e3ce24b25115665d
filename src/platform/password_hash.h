// Passwords kept as the system's crypt library hashes them (yescrypt, or
// SHA-512 crypt where the library lacks it), so that the file that holds
// them gives no password away, and their check in constant time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A new hash of the password with a fresh random salt, in crypt's text form
// ("$y$..."); nothing when the library cannot make one, or for a password
// with a NUL byte, which crypt would cut short.
std::optional<std::string> hashPassword(const std::string& password);

// True for a whole hash text this library can check a password against
// (not a bare salt, not one cut short). It costs one hashing.
bool isCheckableHash(const std::string& hash);

// True when the password hashes to the stored hash. A stored text that is no
// checkable hash ("!", "*", a locked account) matches nothing; the work done
// is the same as for a real hash, so the time does not tell which it was.
bool passwordMatches(const std::string& password, const std::string& storedHash);

// Equality whose time depends on the lengths only, not on where the texts
// differ.
bool constantTimeEquals(std::string_view a, std::string_view b);
