#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "login/account_check.h"
#include "login/settings.h"
#include "login/web_address.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"

using login::LoginAccount;
using login::LoginSettings;
using platform::gbk;
using platform::Text;

namespace {

// Real accounts use the slow default; the tests only need the same algorithm.
constexpr uint32_t kFastIterations = 10;

LoginAccount account(const Text& user, const Text& password, uint32_t iterations = kFastIterations) {
  auto made = login::make_account(user, password, iterations);
  EXPECT_TRUE(made.has_value());
  return made.value_or(LoginAccount{});
}

// Owns one directory for the length of a test. The destructor removes it with all its contents,
// also when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() : path_(test_support::make_temp_dir("login-settings")) {}
  ~TempDir() { std::filesystem::remove_all(path_); }
  // The whole joined path is converted to GBK, the form the login and platform calls take; path()
  // keeps the unconverted string for std::filesystem.
  Text file(const std::string& name) const { return platform::gbk(path_ + "/" + name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One login attempt and its expected answer; `what` is printed when the answer differs.
struct CheckCase {
  const char* what;
  Text user;
  Text password;
  bool accepted;
};

TEST(AccountCheck, FirstEqualUserNameDecidesByExactBytes) {
  LoginSettings settings;
  // Order matters here: the first and last accounts share a user name but not a password, so only
  // the first one's password may be accepted.
  settings.accounts = {account("alice", "1234567"), account("Bob", "654321"),
                       account(gbk("张三"), "123456789012"),
                       account("alice", "7654321")};

  // Each rejected row is a near miss of a stored account: letter case, a blank at either end, a
  // prefix, or a password belonging to someone else. The half name keeps 3 of its 4 GBK bytes,
  // ending inside the second character.
  const std::vector<CheckCase> cases = {
      {"exact match", "alice", "1234567", true},
      {"second account", "Bob", "654321", true},
      {"double-byte user name", gbk("张三"), "123456789012", true},
      {"user name in another case", "Alice", "1234567", false},
      {"user name all lower case", "bob", "654321", false},
      {"leading blank", " alice", "1234567", false},
      {"trailing blank", "alice ", "1234567", false},
      {"empty user name", "", "", false},
      {"initial text of the box", gbk("请输入用户名"), "1234567", false},
      {"empty password", "alice", "", false},
      {"wrong password", "alice", "1234568", false},
      {"password prefix", "alice", "123456", false},
      {"password with trailing blank", "alice", "1234567 ", false},
      {"password of another account", "alice", "654321", false},
      {"later account of the same name never logs in", "alice", "7654321", false},
      {"double-byte name cut in half", gbk("张三").substr(0, 3), "123456789012", false},
  };
  for (const CheckCase& c : cases)
    EXPECT_EQ(login::check_login(settings, c.user, c.password), c.accepted) << c.what;
}

// The initial text of the box and the empty name were rejected in the test above only because no
// account had them. Once stored, both log in, so check_login must not treat them as special; the
// single blank shows that a name is not trimmed to the empty one either.
TEST(AccountCheck, UnusualAccountNamesAreComparedLikeAnyOther) {
  LoginSettings settings;
  settings.accounts = {account(gbk("请输入用户名"), "1111111"), account("", "222222")};
  EXPECT_TRUE(login::check_login(settings, gbk("请输入用户名"), "1111111"));
  EXPECT_TRUE(login::check_login(settings, "", "222222"));
  EXPECT_FALSE(login::check_login(settings, " ", "222222"));
}

// The empty password is tried as well as the empty name, so that a lookup that finds nothing
// cannot pass as a match of two empty values.
TEST(AccountCheck, EmptyAccountListRejectsEverything) {
  LoginSettings settings;
  for (const Text& user : {Text(""), Text("alice"), gbk("请输入用户名")})
    EXPECT_FALSE(login::check_login(settings, user, "")) << user;
}

TEST(AccountCheck, VeryLongUserNamesAndPasswords) {
  // Each turn adds one two-byte character, so the name ends at exactly 10000 bytes, or 5000
  // characters.
  Text long_name;
  while (long_name.size() < 10000) long_name += gbk("张");
  Text long_password(10000, '7');
  LoginSettings settings;
  settings.accounts = {account(long_name, long_password)};

  EXPECT_TRUE(login::check_login(settings, long_name, long_password));
  // Dropping 2 bytes removes one whole character, leaving a well-formed name of 9998 bytes that
  // differs only in length.
  EXPECT_FALSE(login::check_login(settings, long_name.substr(0, long_name.size() - 2),
                                  long_password));
  // Only byte 10000 differs, so a check that cut long passwords short would wrongly accept this
  // one.
  Text last_differs = long_password;
  last_differs.back() = '8';
  EXPECT_FALSE(login::check_login(settings, long_name, last_differs));
}

// The same name and password are hashed twice: the random salt must make both salt and hash
// differ, and yet the password must still match.
TEST(PasswordHash, SaltedAndCheckedOverTheWholeHash) {
  LoginAccount first = account("alice", "1234567");
  LoginAccount second = account("alice", "1234567");
  EXPECT_EQ(first.salt.size(), login::kSaltBytes);
  EXPECT_NE(first.salt, second.salt);
  EXPECT_NE(first.hash, second.hash);
  EXPECT_TRUE(login::password_matches(second, "1234567"));

  // Every byte of the stored hash takes part in the comparison.
  for (size_t at : {size_t{0}, login::kHashBytes - 1}) {
    // A fresh copy each turn keeps the damage to a single bit, first in byte 0 and then in the
    // last byte. A comparison that stopped early would miss the second.
    LoginAccount changed = first;
    changed.hash[at] ^= 1;
    EXPECT_FALSE(login::password_matches(changed, "1234567")) << at;
  }
  // An empty stored hash must be refused by its length, since comparing zero bytes would find no
  // difference.
  LoginAccount broken = first;
  broken.hash.clear();
  EXPECT_FALSE(login::password_matches(broken, "1234567"));
  // Restores the hash first, so that the zero iteration count is the only thing wrong.
  broken = first;
  broken.iterations = 0;
  EXPECT_FALSE(login::password_matches(broken, "1234567"));
}

TEST(PasswordHash, DefaultIsSlowHash) {
  // Leaves out the iteration count to get the default that the other tests avoid for speed. The
  // bound below is a minimum, so raising the default keeps this test passing.
  auto made = login::make_account("alice", "1234567");
  ASSERT_TRUE(made.has_value());
  EXPECT_GE(made->iterations, 100000u);
}

// Written by hand, with hashes from an independent PBKDF2-HMAC-SHA256: this pins the
// file format, the hex encoding and that GBK bytes of the password are hashed.
const char kHandWrittenFile[] = R"({
  "accounts": [
    {"user_name": "管理员", "scheme": "pbkdf2-sha256", "iterations": 100000,
     "salt": "000102030405060708090A0B0C0D0E0F",
     "hash": "d5f71b203c01e57be9e2dd2097b83cc919409119e32fe0bac32d7ce01b5156c1"},
    {"user_name": "bob", "scheme": "pbkdf2-sha256", "iterations": 100000,
     "salt": "000102030405060708090a0b0c0d0e0f",
     "hash": "eef9e5c7a0936b0bb858ef2a215d8322290b2a13e94c78ed671fe3b332c75e3a",
     "note": "keys the program does not know are ignored"}
  ],
  "web_address": "https://example.com/群"
})";

// The two salts spell the same bytes, one with capital hex digits and one with small ones, so both
// logins succeed only if the parser takes either case.
TEST(LoginSettingsFile, ReadsAHandWrittenFile) {
  login::LoadResult result = login::parse_login_settings(kHandWrittenFile, "fixture");
  ASSERT_TRUE(result.ok()) << result.error;
  // Must stop the test on a mismatch, because the lines below index the accounts.
  ASSERT_EQ(result.settings.accounts.size(), 2u);
  EXPECT_EQ(result.settings.accounts[0].user_name, gbk("管理员"));
  EXPECT_EQ(result.settings.web_address, gbk("https://example.com/群"));
  EXPECT_TRUE(login::check_login(result.settings, gbk("管理员"), gbk("密码1")));
  EXPECT_FALSE(login::check_login(result.settings, gbk("管理员"), "密码1"));  // UTF-8 bytes
  EXPECT_TRUE(login::check_login(result.settings, "bob", "1234567"));
}

TEST(LoginSettingsFile, SaveThenLoadKeepsEverythingAndNoPassword) {
  TempDir dir;
  LoginSettings saved;
  saved.accounts = {account("alice", "8675309", login::kMinIterations),
                    account(gbk("张三"), "246813", login::kMaxIterations / 10),
                    account("alice", "975318642087", login::kMinIterations)};
  saved.web_address = "https://example.com/join?id=1";
  Text path = dir.file("zorvo.settings");
  ASSERT_TRUE(login::save_login_settings(path, saved));

  struct stat st {};
  ASSERT_EQ(::stat(platform::native_path(path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string bytes = platform::read_file(path).value_or("");
  for (const char* password : {"8675309", "246813", "975318642087"})
    EXPECT_EQ(bytes.find(password), std::string::npos) << password;
  EXPECT_NE(bytes.find("张三"), std::string::npos) << "user names are UTF-8 in the file";

  login::LoadResult loaded = login::load_login_settings(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  ASSERT_EQ(loaded.settings.accounts.size(), saved.accounts.size());
  for (size_t i = 0; i < saved.accounts.size(); ++i) {
    EXPECT_EQ(loaded.settings.accounts[i].user_name, saved.accounts[i].user_name) << i;
    EXPECT_EQ(loaded.settings.accounts[i].salt, saved.accounts[i].salt) << i;
    EXPECT_EQ(loaded.settings.accounts[i].iterations, saved.accounts[i].iterations) << i;
    EXPECT_EQ(loaded.settings.accounts[i].hash, saved.accounts[i].hash) << i;
  }
  EXPECT_EQ(loaded.settings.web_address, saved.web_address);
  EXPECT_TRUE(login::check_login(loaded.settings, gbk("张三"), "246813"));
}

TEST(LoginSettingsFile, MissingOrUnreadableFileGivesNoAccountsAndSaysWhy) {
  TempDir dir;
  login::LoadResult missing = login::load_login_settings(dir.file("zorvo.settings"));
  EXPECT_TRUE(missing.settings.accounts.empty());
  EXPECT_NE(missing.error.find("does not exist"), std::string::npos) << missing.error;

  // A folder in the file's place exists but is no file to read, even for root.
  std::filesystem::create_directory(dir.path() + "/zorvo.settings");
  login::LoadResult unreadable = login::load_login_settings(dir.file("zorvo.settings"));
  EXPECT_TRUE(unreadable.settings.accounts.empty());
  EXPECT_NE(unreadable.error.find("not a regular file"), std::string::npos) << unreadable.error;
}

// Each of these holds, or stands for, a valid file, and each is refused without the
// program hanging, running out of memory or trusting what another user could write.
TEST(LoginSettingsFile, FileThatIsNoSaneFileOrThatOthersCanWriteIsRefused) {
  TempDir dir;
  LoginSettings settings;
  settings.accounts = {account("alice", "1234567", login::kMinIterations)};
  const std::string valid = login::serialize_login_settings(settings);
  const std::string file = dir.path() + "/zorvo.settings";
  auto write_valid = [&](mode_t mode, const std::string& bytes) {
    ASSERT_TRUE(platform::write_file(platform::gbk(file), bytes));
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  };

  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be set up here
    const char* said;
  };
  const std::vector<Case> cases = {
      {"a named pipe", [&] { return ::mkfifo(file.c_str(), 0600) == 0; }, "not a regular file"},
      {"a link to /dev/zero",
       [&] {
         std::filesystem::create_symlink("/dev/zero", file);
         return true;
       },
       "not a regular file"},
      {"2 MiB of a valid file and blanks",
       [&] {
         write_valid(0600, valid + std::string(2 * 1024 * 1024, ' '));
         return true;
       },
       "larger than 1 MiB"},
      {"writable by everyone",
       [&] {
         write_valid(0666, valid);
         return true;
       },
       "every user"},
      {"writable by its group",
       [&] {
         write_valid(0620, valid);
         return true;
       },
       "its group"},
      {"owned by another user",
       [&] {
         write_valid(0600, valid);
         uid_t other = ::geteuid() == 65534 ? 65533 : 65534;
         return ::chown(file.c_str(), other, static_cast<gid_t>(-1)) == 0;
       },
       "belongs to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    if (!c.make()) {
      std::printf("  (skipped: %s cannot be made by this user)\n", c.what);
      continue;
    }
    login::LoadResult result = login::load_login_settings(platform::gbk(file));
    EXPECT_TRUE(result.settings.accounts.empty());
    EXPECT_NE(result.error.find(c.said), std::string::npos) << result.error;
  }

  // The same bytes as a private file of ours, or one only others may read, are taken.
  for (mode_t mode : {0600, 0644, 0400}) {
    std::filesystem::remove(file);
    write_valid(mode, valid);
    login::LoadResult result = login::load_login_settings(platform::gbk(file));
    EXPECT_TRUE(result.ok()) << std::oct << mode << ": " << result.error;
  }
}

TEST(LoginSettingsFile, MalformedFileGivesNoSettingsAtAll) {
  const std::string good =
      R"("scheme": "pbkdf2-sha256", "salt": "000102030405060708090a0b0c0d0e0f",
         "hash": "1effcb2ac8e2335dcc1b9a6dec74ab6c9d8fa00e1034e0c8fb9fed95e4c20749")";
  auto with_account = [&](const std::string& fields) {
    return R"({"web_address": "https://example.com", "accounts": [
               {"user_name": "ok", "iterations": 100000, )" + good + R"(},
               {)" + fields + R"(}]})";
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty file", ""},
      {"not JSON", "user=alice"},
      {"cut off", R"({"accounts": [)"},
      {"a list, not an object", "[]"},
      {"no accounts key", R"({"web_address": "https://example.com"})"},
      {"accounts not a list", R"({"accounts": {}})"},
      {"web address not a text", R"({"accounts": [], "web_address": 5})"},
      {"account not an object", R"({"accounts": ["alice"]})"},
      {"no user name", with_account(R"("iterations": 100000, )" + good)},
      {"user name not a text", with_account(R"("user_name": 7, "iterations": 100000, )" + good)},
      {"user name GBK cannot hold",
       with_account(R"("user_name": "😀", "iterations": 100000, )" + good)},
      {"iterations zero", with_account(R"("user_name": "a", "iterations": 0, )" + good)},
      {"iterations negative", with_account(R"("user_name": "a", "iterations": -5, )" + good)},
      {"iterations fraction", with_account(R"("user_name": "a", "iterations": 1.5, )" + good)},
      {"iterations as text", with_account(R"("user_name": "a", "iterations": "1000", )" + good)},
      {"iterations too large",
       with_account(R"("user_name": "a", "iterations": 1e12, )" + good)},
      {"iterations one below the least",
       with_account(R"("user_name": "a", "iterations": 99999, )" + good)},
      {"iterations one above the most",
       with_account(R"("user_name": "a", "iterations": 5000001, )" + good)},
      {"iterations the largest int",
       with_account(R"("user_name": "a", "iterations": 2147483647, )" + good)},
      {"unknown scheme",
       with_account(R"("user_name": "a", "iterations": 100000, "scheme": "md5",
                        "salt": "000102030405060708090a0b0c0d0e0f",
                        "hash": "1effcb2ac8e2335dcc1b9a6dec74ab6c9d8fa00e1034e0c8fb9fed95e4c20749")")},
      {"short salt",
       with_account(R"("user_name": "a", "iterations": 100000, "scheme": "pbkdf2-sha256",
                        "salt": "0001020304050607",
                        "hash": "1effcb2ac8e2335dcc1b9a6dec74ab6c9d8fa00e1034e0c8fb9fed95e4c20749")")},
      {"salt not hex",
       with_account(R"("user_name": "a", "iterations": 100000, "scheme": "pbkdf2-sha256",
                        "salt": "zz0102030405060708090a0b0c0d0e0f",
                        "hash": "1effcb2ac8e2335dcc1b9a6dec74ab6c9d8fa00e1034e0c8fb9fed95e4c20749")")},
      {"hash one byte short",
       with_account(R"("user_name": "a", "iterations": 100000, "scheme": "pbkdf2-sha256",
                        "salt": "000102030405060708090a0b0c0d0e0f",
                        "hash": "1effcb2ac8e2335dcc1b9a6dec74ab6c9d8fa00e1034e0c8fb9fed95e4c207")")},
      {"hash odd length",
       with_account(R"("user_name": "a", "iterations": 100000, "scheme": "pbkdf2-sha256",
                        "salt": "000102030405060708090a0b0c0d0e0f",
                        "hash": "1effcb2ac8e2335dcc1b9a6dec74ab6c9d8fa00e1034e0c8fb9fed95e4c2074")")},
  };
  for (const Case& c : cases) {
    login::LoadResult result = login::parse_login_settings(c.bytes, "broken.settings");
    EXPECT_TRUE(result.settings.accounts.empty()) << c.what;
    EXPECT_TRUE(result.settings.web_address.empty()) << c.what;
    EXPECT_NE(result.error.find("broken.settings"), std::string::npos) << c.what << ": " << result.error;
  }
  // The good account in those fixtures is well formed on its own, at either bound.
  for (const char* count : {"100000", "5000000"})
    EXPECT_TRUE(login::parse_login_settings(
                    with_account(R"("user_name": "b", "iterations": )" + std::string(count) + ", " + good), "x")
                    .ok())
        << count;
}

TEST(LoginSettingsAtStart, ReadFromTheRunDirectory) {
  TempDir dir;
  platform::set_run_directory_for_tests(platform::gbk(dir.path()));

  login::load_settings_at_start();
  EXPECT_TRUE(login::login_settings().accounts.empty());
  EXPECT_FALSE(login::login_settings_error().empty());

  LoginSettings saved;
  saved.accounts = {account("alice", "1234567", login::kMinIterations)};
  ASSERT_TRUE(login::save_login_settings(login::settings_path(), saved));
  login::load_settings_at_start();
  EXPECT_TRUE(login::login_settings_error().empty()) << login::login_settings_error();
  EXPECT_TRUE(login::check_login(login::login_settings(), "alice", "1234567"));

  platform::set_run_directory_for_tests(std::nullopt);
  login::set_login_settings_for_tests({});
}

TEST(WebAddress, OnlyHttpAndHttpsWithAHost) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"http://example.com", true},
      {"https://example.com/join?group=12#top", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"HtTp://example.com:8080/", true},
      {"", false},
      {"http://", false},
      {"https:///path", false},
      {"http:example.com", false},
      {"http://a b", false},
      {" http://example.com", false},
      {"http://example.com\n", false},
      {"http://example.com/\tx", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com", false},
      {"example.com", false},
      {"//example.com", false},
  };
  // The quotes in the message make an empty address, or a blank at its start, visible.
  for (const Case& c : cases)
    EXPECT_EQ(login::is_web_address_allowed(c.address), c.allowed) << '"' << c.address << '"';
  // Bytes outside ASCII are allowed in the path, so the check on blanks and control characters
  // must not catch GBK text.
  EXPECT_TRUE(login::is_web_address_allowed(gbk("https://example.com/群")));
}

}  // namespace
