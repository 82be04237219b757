#include "login/settings.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cmath>

#include "platform/files.h"
#include "platform/hex.h"

namespace login {

namespace {

// The parser demands exactly this text and the serializer writes it, so it has to keep naming the
// computation in derive.
constexpr const char* kScheme = "pbkdf2-sha256";

using platform::to_hex;

// The value 0 to 15 of a hexadecimal digit in either letter case, or -1 for every other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nothing for an odd length or a character that is no digit. Empty text gives an empty string, not
// a failure, so callers must check the size themselves.
std::optional<std::string> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_value(hex[i]);
    int low = hex_value(hex[i + 1]);
    // Both digits are tested before they are combined, since -1 would spoil the whole byte. For
    // "c3", high is 12 and low is 3, giving 12 * 16 + 3 = 195.
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high << 4 | low));
  }
  return out;
}

// A user name or address that GBK cannot hold would turn into '?' on the way in
// and then match or open something other than what the file says.
std::optional<platform::Text> gbk_exactly(const QString& s) {
  std::string utf8 = s.toStdString();
  platform::Text gbk = platform::gbk_from_utf8(utf8);
  // The round trip exposes a substitution: the replaced character comes back as '?' and differs,
  // while a '?' that was in the text from the start compares equal.
  if (platform::utf8_from_gbk(gbk) != utf8) return std::nullopt;
  return gbk;
}

// Computes the hash of a password under the account's own salt and iteration count. It does not
// read account.hash, so make_account can call it before that field is filled.
std::optional<std::string> derive(const LoginAccount& account, std::string_view password) {
  // OpenSSL takes the count and both lengths as int, so larger values are refused here before the
  // casts below could change them.
  if (account.iterations == 0 || account.iterations > INT_MAX) return std::nullopt;
  if (password.size() > INT_MAX || account.salt.size() > INT_MAX) return std::nullopt;
  // The size of this buffer is also the key length requested from OpenSSL.
  std::string out(kHashBytes, '\0');
  int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(account.salt.data()),
                             static_cast<int>(account.salt.size()),
                             static_cast<int>(account.iterations), EVP_sha256(),
                             static_cast<int>(out.size()),
                             reinterpret_cast<unsigned char*>(out.data()));
  if (ok != 1) return std::nullopt;
  return out;
}

LoadResult malformed(std::string_view path, const std::string& detail) {
  LoadResult result;
  result.error = "the settings file " + platform::native_path(path) +
                 " is malformed: " + detail;
  return result;
}

}  // namespace

platform::Text settings_path() { return platform::run_directory() + "/zorvo.settings"; }

LoadResult parse_login_settings(std::string_view bytes, std::string_view path) {
  QJsonParseError parse_error;
  QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &parse_error);
  if (parse_error.error != QJsonParseError::NoError)
    return malformed(path, parse_error.errorString().toStdString() + " at byte " +
                               std::to_string(parse_error.offset));
  if (!doc.isObject()) return malformed(path, "it does not hold a JSON object");
  QJsonObject root = doc.object();

  LoginSettings settings;
  QJsonValue address = root.value(QStringLiteral("web_address"));
  if (!address.isUndefined()) {
    if (!address.isString()) return malformed(path, "\"web_address\" is not a text");
    std::optional<platform::Text> gbk = gbk_exactly(address.toString());
    if (!gbk) return malformed(path, "\"web_address\" holds characters GBK cannot hold");
    settings.web_address = *gbk;
  }

  QJsonValue accounts = root.value(QStringLiteral("accounts"));
  if (!accounts.isArray()) return malformed(path, "\"accounts\" is missing or not a list");
  int number = 0;
  for (const QJsonValue& entry : accounts.toArray()) {
    ++number;
    std::string where = "account " + std::to_string(number) + ": ";
    if (!entry.isObject()) return malformed(path, where + "not an object");
    QJsonObject object = entry.toObject();

    QJsonValue name = object.value(QStringLiteral("user_name"));
    if (!name.isString()) return malformed(path, where + "\"user_name\" is missing or not a text");
    std::optional<platform::Text> user_name = gbk_exactly(name.toString());
    if (!user_name) return malformed(path, where + "\"user_name\" holds characters GBK cannot hold");

    if (object.value(QStringLiteral("scheme")).toString() != QLatin1String(kScheme))
      return malformed(path, where + "\"scheme\" is not \"" + kScheme + "\"");

    QJsonValue iterations = object.value(QStringLiteral("iterations"));
    double count = iterations.toDouble(0);
    if (!iterations.isDouble() || count < kMinIterations || count > kMaxIterations ||
        std::floor(count) != count)
      return malformed(path, where + "\"iterations\" is not a whole number from " +
                                 std::to_string(kMinIterations) + " to " +
                                 std::to_string(kMaxIterations));

    std::optional<std::string> salt =
        from_hex(object.value(QStringLiteral("salt")).toString().toStdString());
    if (!salt || salt->size() < kSaltBytes)
      return malformed(path, where + "\"salt\" is not hexadecimal of at least " +
                                 std::to_string(kSaltBytes) + " bytes");

    std::optional<std::string> hash =
        from_hex(object.value(QStringLiteral("hash")).toString().toStdString());
    if (!hash || hash->size() != kHashBytes)
      return malformed(path, where + "\"hash\" is not hexadecimal of " +
                                 std::to_string(kHashBytes) + " bytes");

    settings.accounts.push_back(
        {*user_name, std::move(*salt), static_cast<uint32_t>(count), std::move(*hash)});
  }

  LoadResult result;
  result.settings = std::move(settings);
  return result;
}

namespace {

std::string user_name_of(uid_t uid) {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

LoadResult refused(std::string_view path, const std::string& why) {
  LoadResult result;
  result.error = "the settings file " + platform::native_path(path) + " " + why;
  return result;
}

// What makes an opened settings file unfit to read or to trust; nothing when fit.
std::optional<std::string> unfit(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxSettingsBytes)
    return "is larger than 1 MiB (" + std::to_string(st.st_size) + " bytes)";
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "belongs to " + user_name_of(st.st_uid) + ", neither the user running the program (" +
           user_name_of(::geteuid()) + ") nor root";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "may be written by " + std::string((st.st_mode & S_IWOTH) ? "every user" : "its group") +
           " (mode " + octal_mode(st.st_mode) + "), who could replace the accounts";
  return std::nullopt;
}

}  // namespace

LoadResult load_login_settings(std::string_view path) {
  // Not blocking at the open: a named pipe in its place would wait for a writer
  // before any window is shown.
  std::string native = platform::native_path(path);
  int fd = native.empty() ? -1 : ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return refused(path, errno == ENOENT || native.empty() ? "does not exist" : "cannot be read");
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return refused(path, "cannot be read");
  }
  if (std::optional<std::string> why = unfit(st)) {
    ::close(fd);
    return refused(path, *why);
  }
  // The size was looked at before; a file that grows meanwhile still stops at the limit.
  std::string bytes;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return refused(path, "cannot be read");
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxSettingsBytes) {
      ::close(fd);
      return refused(path, "is larger than 1 MiB");
    }
  }
  ::close(fd);
  return parse_login_settings(bytes, path);
}

std::string serialize_login_settings(const LoginSettings& settings) {
  QJsonArray accounts;
  // The list order is kept, since the first account with an equal user name decides a login.
  for (const LoginAccount& account : settings.accounts) {
    QJsonObject object;
    object.insert(QStringLiteral("user_name"),
                  QString::fromStdString(platform::utf8_from_gbk(account.user_name)));
    object.insert(QStringLiteral("scheme"), QLatin1String(kScheme));
    // QJsonValue has no constructor for an unsigned 32-bit number; the signed 64-bit one holds
    // every count exactly.
    object.insert(QStringLiteral("iterations"), static_cast<qint64>(account.iterations));
    object.insert(QStringLiteral("salt"), QString::fromStdString(to_hex(account.salt)));
    object.insert(QStringLiteral("hash"), QString::fromStdString(to_hex(account.hash)));
    accounts.append(object);
  }
  QJsonObject root;
  root.insert(QStringLiteral("accounts"), accounts);
  root.insert(QStringLiteral("web_address"),
              QString::fromStdString(platform::utf8_from_gbk(settings.web_address)));
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

bool save_login_settings(std::string_view path, const LoginSettings& settings) {
  std::string bytes = serialize_login_settings(settings);
  // The temporary file is created under this mask, so the hashes are never readable
  // by others, not even for the moment before the chmod below.
  mode_t old_mask = ::umask(077);
  bool written = platform::write_file(path, bytes);
  ::umask(old_mask);
  // The mask belongs to the whole process, so it is put back before the outcome of the write is
  // examined.
  if (!written) return false;
  // A mask can only take permissions away; this call sets the mode to exactly owner read and
  // write. If it fails, the save reports false although the new file is already written.
  return ::chmod(platform::native_path(path).c_str(), S_IRUSR | S_IWUSR) == 0;
}

// Salt and iteration count must be in the account before derive runs, because derive reads them
// from there. An iteration count of 0 or above INT_MAX also gives nothing.
std::optional<LoginAccount> make_account(const platform::Text& user_name,
                                         const platform::Text& password,
                                         uint32_t iterations) {
  LoginAccount account;
  account.user_name = user_name;
  account.iterations = iterations;
  account.salt.assign(kSaltBytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(account.salt.data()),
                 static_cast<int>(account.salt.size())) != 1)
    return std::nullopt;
  std::optional<std::string> hash = derive(account, password);
  if (!hash) return std::nullopt;
  account.hash = std::move(*hash);
  return account;
}

bool password_matches(const LoginAccount& account, const platform::Text& typed_password) {
  // The comparison below reads kHashBytes from both buffers, so a stored hash of any other size,
  // such as that of a default account, is rejected first.
  if (account.hash.size() != kHashBytes) return false;
  std::optional<std::string> hash = derive(account, typed_password);
  if (!hash) return false;
  // CRYPTO_memcmp returns 0 for equality, and its running time does not depend on where the bytes
  // differ.
  return CRYPTO_memcmp(hash->data(), account.hash.data(), kHashBytes) == 0;
}

namespace {
// Built on first use, so it can be reached without regard to the initialization order of other
// globals.
LoginSettings& held_settings() {
  static LoginSettings settings;
  return settings;
}
std::string& held_error() {
  // Starts out non-empty, so reading the error before any load tells that case apart from a
  // successful one.
  static std::string error = "the settings have not been read";
  return error;
}
}  // namespace

void load_settings_at_start() {
  LoadResult result = load_login_settings(settings_path());
  // Settings and error are replaced together, so a failed load also clears accounts held from
  // before. References given out by login_settings stay valid but see the new content.
  held_settings() = std::move(result.settings);
  held_error() = std::move(result.error);
}

const LoginSettings& login_settings() { return held_settings(); }
const std::string& login_settings_error() { return held_error(); }

void set_login_settings_for_tests(LoginSettings settings) {
  held_settings() = std::move(settings);
  // An empty error is what a successful load leaves behind, so tests see the same state.
  held_error().clear();
}

}  // namespace login
