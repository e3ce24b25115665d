#include "platform/password_hash.h"

#include <crypt.h>

#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

// The hash of nothing in particular that a check for a locked account or an
// unknown user runs against, so that it costs what a real check costs.
const std::string& standInHash()
{
    static const std::string hash = hashPassword("quillbeam stand-in").value_or("");
    return hash;
}

std::optional<std::string> cryptText(const std::string& password, const std::string& setting)
{
    if (password.find('\0') != std::string::npos) return std::nullopt;
    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof *data);
    const char* hash = ::crypt_r(password.c_str(), setting.c_str(), data.get());
    // crypt answers a text starting with "*" for a setting it cannot use.
    if (!hash || hash[0] == '*') return std::nullopt;
    return std::string(hash);
}

}  // namespace

std::optional<std::string> hashPassword(const std::string& password)
{
    for (const char* method : {"$y$", "$6$"}) {
        char setting[CRYPT_GENSALT_OUTPUT_SIZE];
        if (!::crypt_gensalt_rn(method, 0, nullptr, 0, setting, sizeof setting)) continue;
        if (std::optional<std::string> hash = cryptText(password, setting)) return hash;
    }
    return std::nullopt;
}

bool isCheckableHash(const std::string& hash)
{
    if (::crypt_checksalt(hash.c_str()) != CRYPT_SALT_OK) return false;
    // crypt takes a bare setting, or one whose checksum a tear cut short, as a
    // setting: hashing anything with it must give a text as long as it.
    const std::optional<std::string> again = cryptText("", hash);
    const size_t lastDollar = hash.rfind('$');
    return again && again->size() == hash.size() && lastDollar != std::string::npos &&
           again->compare(0, lastDollar, hash, 0, lastDollar) == 0;
}

bool passwordMatches(const std::string& password, const std::string& storedHash)
{
    // The cheap test only: a full isCheckableHash would hash once more for a
    // known user than for an unknown one.
    const bool checkable = ::crypt_checksalt(storedHash.c_str()) == CRYPT_SALT_OK;
    const std::optional<std::string> hash = cryptText(password, checkable ? storedHash : standInHash());
    return checkable && hash && constantTimeEquals(*hash, storedHash);
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}
