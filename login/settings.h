#pragma once
// The login settings that the installation supplies: the ordered list of login
// accounts and the group-invitation web address. They live in "zorvo.settings"
// beside the program, a JSON file written by the zorvo_accounts tool:
//
//   {
//     "accounts": [
//       {"user_name": "...", "scheme": "pbkdf2-sha256", "iterations": 400000,
//        "salt": "<hex>", "hash": "<hex>"}
//     ],
//     "web_address": "https://..."
//   }
//
// User names are UTF-8 in the file and GBK in memory, since the check compares them
// with the typed text as GBK bytes. No password is kept: only a salted PBKDF2-SHA256
// hash of its GBK bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace login {

// Tuned so that one check stays well under a third of a second on an ordinary
// machine: the check runs on every press of the login button. Each account keeps
// its own count, so raising this later leaves older accounts valid.
inline constexpr uint32_t kDefaultIterations = 400000;
// A file may hold counts from a quarter of today's up to a dozen times it: fewer
// would make the hashes cheap to guess, more would freeze the window on one click.
inline constexpr uint32_t kMinIterations = 100000;
inline constexpr uint32_t kMaxIterations = 5000000;
// No settings file of three accounts comes near this; a larger one is not ours.
inline constexpr size_t kMaxSettingsBytes = 1024 * 1024;
inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kHashBytes = 32;

struct LoginAccount {
  platform::Text user_name;  // GBK
  std::string salt;          // raw bytes
  uint32_t iterations = 0;
  std::string hash;          // raw bytes: PBKDF2-HMAC-SHA256 of the password's GBK bytes
};

struct LoginSettings {
  std::vector<LoginAccount> accounts;
  platform::Text web_address;  // GBK; may be empty
};

struct LoadResult {
  LoginSettings settings;  // empty whenever `error` is set
  std::string error;       // UTF-8, for people; empty when the file was read whole
  bool ok() const { return error.empty(); }
};

// "zorvo.settings" in the run directory.
platform::Text settings_path();

// A missing, unreadable or malformed file gives empty settings, so that every login
// is rejected, and an error text that says what is wrong. So does a file that is no
// regular file or larger than kMaxSettingsBytes (it is not read at all), and one that
// others could have replaced the accounts in: writable by group or others, or owned
// by neither the user running the program nor root.
LoadResult load_login_settings(std::string_view path);
// Parses the file's bytes; `path` only names the file in the error text.
LoadResult parse_login_settings(std::string_view bytes, std::string_view path);
std::string serialize_login_settings(const LoginSettings& settings);
// Written whole (a reader sees the old file or the new one) and readable by its
// owner only.
bool save_login_settings(std::string_view path, const LoginSettings& settings);

// Hashes the password with a fresh random salt. Nothing when the system's random
// source fails, since a predictable salt must not be used.
std::optional<LoginAccount> make_account(const platform::Text& user_name,
                                         const platform::Text& password,
                                         uint32_t iterations = kDefaultIterations);
// Hashes the typed text as the account was hashed and compares in constant time.
bool password_matches(const LoginAccount& account, const platform::Text& typed_password);

// The settings as read when the program started. Before load_settings_at_start()
// they are empty, which rejects every login.
void load_settings_at_start();
const LoginSettings& login_settings();
const std::string& login_settings_error();
void set_login_settings_for_tests(LoginSettings settings);

}  // namespace login
