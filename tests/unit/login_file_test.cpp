// The gateway's password file: its lines, the check of a password against a
// hash of the system's crypt library, and the back-off after failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <crypt.h>

#include <cstring>

#include "gateway/login_file.h"
#include "harness.h"
#include "platform/password_hash.h"

namespace {

// A SHA-512 crypt hash, as an older system's file holds it.
std::string sha512Hash(const std::string& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // A null pointer for the random bytes makes the library draw its own salt, and a count of 0
    // takes its default cost, so the hash differs from run to run.
    EXPECT_NE(crypt_gensalt_rn("$6$", 0, nullptr, 0, setting, sizeof setting), nullptr);
    crypt_data data;
    // crypt_r wants its work area zeroed before the first use.
    std::memset(&data, 0, sizeof data);
    // The result points into data, which ends with this function, so it is copied into the
    // returned string first.
    return crypt_r(password.c_str(), setting, &data);
}

}  // namespace

TEST(LoginFile, PasswordsAreCheckedAgainstTheirHashes)
{
    const std::optional<std::string> ops = loginLine("ops", "correct horse");
    ASSERT_TRUE(ops);
    EXPECT_EQ(ops->rfind("ops:$y$", 0), 0u) << *ops;  // yescrypt
    const LoginFile file = parseLoginFile("# the gateway's users\n" + *ops + "\r\n\nlegacy:" + sha512Hash("old pw") +
                                          "\n   \nlocked:!" + ops->substr(4) + "\n");
    ASSERT_TRUE(file.errors.empty()) << file.errors[0];
    EXPECT_EQ(file.warnings, std::vector<std::string>{"line 6: \"locked\" is locked"});
    const struct {
        const char* name;
        const char* user;
        // A std::string, not a pointer, because the NUL case is 15 bytes long: the 13 of the right
        // password, the NUL and an x. crypt_r stops reading at a NUL, so verifyLogin has to refuse
        // such a password itself.
        std::string password;
        bool accepted;
    } cases[] = {
        {"the right password", "ops", "correct horse", true},
        {"a wrong password", "ops", "correct horsf", false},
        {"a prefix of it", "ops", "correct", false},
        {"it with more after", "ops", "correct horse ", false},
        {"it with a NUL and more after", "ops", std::string("correct horse\0x", 15), false},
        {"an empty password", "ops", "", false},
        {"a SHA-512 hash", "legacy", "old pw", true},
        {"a SHA-512 hash, wrong", "legacy", "old pW", false},
        {"a locked user with its old password", "locked", "correct horse", false},
        {"an unknown user", "nobody", "correct horse", false},
        {"a user name in another case", "OPS", "correct horse", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verifyLogin(file, c.user, c.password), c.accepted);
    }
}

TEST(LoginFile, LinesThatCannotBeUsedAreErrorsWithTheirNumbers)
{
    const std::string hash = *hashPassword("pw");
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"no colon", "ops " + hash + "\n", "line 1: expected user:hash"},
        {"an empty user", ":" + hash + "\n", "line 1: a user name"},
        {"a blank in the user", "# users\nop s:" + hash + "\n", "line 2: a user name"},
        {"a user twice", "ops:" + hash + "\nops:" + hash + "\n", "line 2: \"ops\" is given twice"},
        {"a clear password", "ops:secret\n", "line 1: the hash of \"ops\" is not one"},
        {"an empty hash", "ops:\n", "line 1: the hash of \"ops\""},
        {"a torn hash", "ops:" + hash.substr(0, hash.size() - 10) + "\n", "line 1: the hash of \"ops\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoginFile file = parseLoginFile(c.text);
        ASSERT_EQ(file.errors.size(), 1u);
        // rfind from position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(file.errors[0].rfind(c.error, 0), 0u) << file.errors[0];
    }
}

TEST(LoginFile, ConstantTimeEqualityIsEquality)
{
    // The pairs differ in the last character, in the first, or in length with the longer text on
    // either side; comparing only the shorter length would call "abc" and "ab" equal.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"", "", true},       {"abc", "abc", true}, {"abc", "abd", false}, {"abc", "xbc", false},
        {"abc", "ab", false}, {"ab", "abc", false}, {"", "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal);
    }
}

TEST(LoginFile, FailuresSlowTheAnswerMoreEachTimeUpToHalfAMinute)
{
    // The wait is 1000 ms, doubled for each failure after the first: the fifth gives 16000, the
    // sixth would give 32000 and is cut to 30000. The row of 1000 failures shows that a long run
    // does not overflow.
    const struct {
        int failures;
        int64_t waitMs;
    } schedule[] = {{0, 0},     {1, 1000},  {2, 2000},  {3, 4000},    {4, 8000},
                    {5, 16000}, {6, 30000}, {7, 30000}, {1000, 30000}};
    for (const auto& s : schedule) {
        SCOPED_TRACE(s.failures);
        EXPECT_EQ(loginBackoffMs(s.failures), s.waitMs);
    }
}

TEST(LoginFile, FailuresAreCountedPerPeerAndForgottenAfterASuccessOrAQuietSpell)
{
    LoginFailures failures;
    EXPECT_EQ(failures.failed("192.0.2.1", 0), 1000);
    EXPECT_EQ(failures.failed("192.0.2.1", 5000), 2000);
    EXPECT_EQ(failures.failed("192.0.2.2", 5000), 1000);  // another peer counts apart
    EXPECT_EQ(failures.failed("192.0.2.1", 9000), 4000);
    failures.succeeded("192.0.2.1");
    EXPECT_EQ(failures.count("192.0.2.1", 9000), 0);
    EXPECT_EQ(failures.count("192.0.2.2", 9000), 1);
    // This peer last failed at 5000, so exactly forgetAfterMs later it is already forgotten, and
    // its next failure starts again at 1000 instead of 2000.
    EXPECT_EQ(failures.count("192.0.2.2", 5000 + LoginFailures::forgetAfterMs), 0);
    EXPECT_EQ(failures.failed("192.0.2.2", 5000 + LoginFailures::forgetAfterMs), 1000);

    // A flood of addresses keeps the table bounded, the quietest going first.
    LoginFailures many;
    const int64_t peers = static_cast<int64_t>(LoginFailures::maxPeers);
    // These peers - 1 addresses fail once each, at times 0, 1, 2 and so on; "kept" then takes the
    // last free place, so the table is full.
    for (int64_t i = 0; i < peers - 1; ++i) many.failed("peer" + std::to_string(i), i);
    many.failed("kept", peers);
    many.failed("kept", peers);
    // Eleven new addresses arrive, and each pushes out the entry whose last failure is the oldest:
    // peer0 to peer10 go, and peer11 is the oldest one left.
    for (int64_t i = peers - 1; i < peers + 10; ++i) many.failed("peer" + std::to_string(i), peers + i);
    // Later than the last failure at 2 * peers + 9, yet it must lie within forgetAfterMs of
    // peer11's failure at time 11, or that entry would count 0 by its age.
    const int64_t now = 3 * peers;
    EXPECT_EQ(many.count("kept", now), 2);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(many.count("peer" + std::to_string(i), now), 0) << i;
    EXPECT_EQ(many.count("peer11", now), 1);
    EXPECT_EQ(many.count("peer" + std::to_string(peers + 9), now), 1);
}

class LoginFileOnDisk : public HeadlessTest {};

TEST_F(LoginFileOnDisk, AFileOthersMayReadIsWarnedAbout)
{
    writeFile("passwd", *loginLine("ops", "pw") + "\n");
    ::chmod("passwd", 0644);
    std::string error;
    std::optional<LoginFile> file = loadLoginFile("passwd", error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->warnings.size(), 1u);
    EXPECT_NE(file->warnings[0].find("chmod 600"), std::string::npos);
    EXPECT_TRUE(verifyLogin(*file, "ops", "pw"));
    ::chmod("passwd", 0600);
    file = loadLoginFile("passwd", error);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->warnings.empty());
    EXPECT_FALSE(loadLoginFile("missing", error));
    EXPECT_NE(error.find("missing"), std::string::npos);
}
