// zorvo_accounts: installs or replaces the login accounts and the group-invitation
// web address in the settings file beside the program. See usage() for the commands.

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "login/settings.h"
#include "login/web_address.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// The installation's three accounts and the number of decimal digits of each one's
// password, in their order.
constexpr size_t kPasswordDigits[] = {7, 6, 12};
// Taken from the array, so the loops that build accounts and the check on the number of --account
// values follow its length by themselves. The usage text spells the count and the lengths out by
// hand and has to be changed along with the array.
constexpr size_t kAccountCount = std::size(kPasswordDigits);

constexpr int kExitFailure = 1;
// Kept apart from kExitFailure so that a script using --init-if-missing can tell a settings file
// that exists but does not load from a run that failed.
constexpr int kExitBrokenSettings = 2;

void usage(std::FILE* out) {
  std::fputs(
      "usage: zorvo_accounts [--settings PATH] [--init-if-missing] [--random]\n"
      "                      [--account USER:PASSWORD]... [--web-address URL]\n"
      "\n"
      "Writes the login accounts and the group-invitation web address into the\n"
      "settings file (default: zorvo.settings beside this program, which is where\n"
      "zorvo reads it). Three accounts are written; their passwords are 7, 6 and 12\n"
      "decimal digits, in that order. Passwords are stored only as salted hashes.\n"
      "\n"
      "  zorvo_accounts\n"
      "      Replaces the accounts. At a terminal it asks for each user name and\n"
      "      password (the password is not shown while typed), and then for the\n"
      "      web address unless --web-address gives it. When standard input\n"
      "      is not a terminal it writes the user names user1, user2 and user3 with\n"
      "      random passwords; with no terminal at all to show them on, it writes\n"
      "      nothing.\n"
      "  --init-if-missing\n"
      "      Only when no settings file exists yet: creates it as above. A valid file\n"
      "      is left alone (exit 0); a broken one is left alone too and reported\n"
      "      (exit 2), and zorvo then rejects every login until it is replaced.\n"
      "  --random\n"
      "      Makes random passwords instead of asking for them. Random passwords are\n"
      "      shown once, on the terminal that ran this command, and never again.\n"
      "  --account USER:PASSWORD\n"
      "      Given three times, sets the accounts without asking (user names may hold\n"
      "      Chinese characters). Meant for scripted tests: a command line can be\n"
      "      seen by other users of the machine, so install real accounts at a\n"
      "      terminal instead.\n"
      "  --web-address URL\n"
      "      Sets the address that the join button opens: an http:// or https://\n"
      "      address, or an empty text for none. Without it the address is asked\n"
      "      for at a terminal; otherwise the address already in the file is kept.\n"
      "\n"
      "Exit status: 0 done, 1 failure (nothing written), 2 broken settings file left\n"
      "in place (--init-if-missing only).\n",
      out);
}

// ---- terminal input -------------------------------------------------------------

struct termios saved_terminal;
// Shared with the signal handler, which can interrupt the program between any two steps, hence the
// volatile sig_atomic_t type. While it is nonzero, saved_terminal holds the attributes that must
// be put back.
volatile std::sig_atomic_t echo_is_off = 0;

// Does nothing when echo is on, so read_line can call it after every line, hidden or not. The flag
// is cleared only after the terminal has been restored: a signal between the two steps then
// restores it a second time, which changes nothing.
void restore_echo() {
  if (echo_is_off) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    echo_is_off = 0;
  }
}

// Ctrl-C while a password is being typed must not leave the terminal without echo.
void on_signal(int sig) {
  if (echo_is_off) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
  // With the default action back in place, raising the signal again ends the process by that
  // signal, so the calling shell sees an interrupted command and not an ordinary exit status.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// One line from standard input without its line end; nothing at end of input.
std::optional<std::string> read_line(const std::string& prompt, bool hidden) {
  // Prompts go to standard error, so they stay visible when standard output is redirected.
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  // When the attributes cannot be read, for example because standard input is not a terminal, the
  // line is read without touching echo and there is nothing to restore afterwards.
  if (hidden && tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
    struct termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the line end while other typing is hidden; without it the next prompt
    // would continue on the same row as this one.
    quiet.c_lflag |= ECHONL;
    // Set before the terminal is changed: a signal arriving between these two steps then still
    // restores echo, at worst when it was never off.
    echo_is_off = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool got = static_cast<bool>(std::getline(std::cin, line));
  // Must come before the end-of-input return below, or pressing Ctrl-D at a password prompt would
  // leave the terminal silent.
  restore_echo();
  if (!got) return std::nullopt;
  // Input with CR LF line ends leaves the CR in the line. Kept, it would turn a correct password
  // of 7 digits into 8 characters, which is_digits refuses.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// ---- checks ---------------------------------------------------------------------

bool is_digits(const std::string& s, size_t length) {
  // The length is counted in bytes. Together with the range test below, this lets through exactly
  // the ASCII digits, so full-width digits, signs and blanks are refused.
  if (s.size() != length) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The program compares user names as GBK bytes, so a name must survive the trip
// from the terminal's UTF-8 to GBK unchanged.
std::optional<std::string> user_name_problem(const std::string& utf8,
                                             const std::vector<login::LoginAccount>& earlier) {
  if (utf8.empty()) return "a user name must not be empty";
  platform::Text gbk = platform::gbk_from_utf8(utf8);
  // Converting back and comparing catches any character lost or replaced on the way to GBK, with
  // no need for the conversion to report an error.
  if (platform::utf8_from_gbk(gbk) != utf8)
    return "the user name holds characters that GBK cannot hold (or is not UTF-8)";
  for (const login::LoginAccount& account : earlier)
    if (account.user_name == gbk)
      return "an earlier account has this user name, so this one could never log in";
  return std::nullopt;
}

// The address as the program will hold it, or nothing when the join button must not
// be given it; the empty text stands for no address.
std::optional<platform::Text> usable_web_address(const std::string& utf8) {
  platform::Text gbk = platform::gbk_from_utf8(utf8);
  if (!gbk.empty() && (platform::utf8_from_gbk(gbk) != utf8 || !login::is_web_address_allowed(gbk)))
    return std::nullopt;
  return gbk;
}

// The index counts from 0 and the message from 1: index 1 gives "the password of account 2 is 6
// decimal digits".
std::string password_rule(size_t index) {
  return "the password of account " + std::to_string(index + 1) + " is " +
         std::to_string(kPasswordDigits[index]) + " decimal digits";
}

// Uniform digits: bytes of 250 and above are drawn again, so every digit is equally
// likely.
std::optional<std::string> random_digits(size_t count) {
  std::string digits;
  while (digits.size() < count) {
    unsigned char byte;
    if (RAND_bytes(&byte, 1) != 1) return std::nullopt;
    // 250 is 25 times 10, so each digit comes from exactly 25 byte values: 137 gives '7', while
    // 253 is dropped and another byte drawn. If all 256 values were used, the digits 0 to 5 would
    // have 26 chances each and 6 to 9 only 25.
    if (byte < 250) digits.push_back(static_cast<char>('0' + byte % 10));
  }
  return digits;
}

// Anyone who may write the settings file's folder can put a file of their own in its
// place, so its rights matter as much as the file's. A sticky folder keeps others from
// replacing our file and is fine.
std::optional<std::string> folder_problem(const std::string& settings_utf8) {
  size_t slash = settings_utf8.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : settings_utf8.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;  // the write reports it
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return "the folder " + folder + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "), who can replace the settings file; keep it in a folder of yours or root's";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return "the folder " + folder + " may be written by " +
           ((st.st_mode & S_IWOTH) ? "every user" : "its group") + " (mode " + mode +
           "), who can replace the settings file; make it writable by its owner only (chmod go-w)";
  return std::nullopt;
}

// ---- account sources ------------------------------------------------------------

struct NewAccounts {
  std::vector<login::LoginAccount> accounts;
  // Filled only for random passwords, which must be shown once.
  std::vector<std::pair<std::string, std::string>> to_show;  // UTF-8 name, password
};

// Checks neither the name nor the password; callers have validated or generated both. The name is
// converted to GBK only here, so callers keep the UTF-8 form for messages and for to_show.
bool add_account(NewAccounts& out, const std::string& utf8_name, const std::string& password) {
  std::optional<login::LoginAccount> account =
      login::make_account(platform::gbk_from_utf8(utf8_name), password);
  if (!account) {
    std::fputs("zorvo_accounts: the system's random source failed; nothing written\n", stderr);
    return false;
  }
  out.accounts.push_back(std::move(*account));
  return true;
}

// The position of each value decides the password length it must have: 7 digits for the first, 6
// for the second, 12 for the third. The first bad value ends the whole run, so a partial set is
// never returned.
std::optional<NewAccounts> accounts_from_arguments(const std::vector<std::string>& specs) {
  if (specs.size() != kAccountCount) {
    std::fprintf(stderr, "zorvo_accounts: --account must be given %zu times\n", kAccountCount);
    return std::nullopt;
  }
  NewAccounts out;
  for (size_t i = 0; i < specs.size(); ++i) {
    // Passwords are digits, so the last colon always ends the user name.
    size_t colon = specs[i].rfind(':');
    if (colon == std::string::npos) {
      std::fprintf(stderr, "zorvo_accounts: --account %zu is not USER:PASSWORD\n", i + 1);
      return std::nullopt;
    }
    // "a:b:1234567" gives the name "a:b" and the password "1234567". A value starting with its
    // only colon gives an empty name and one ending in a colon an empty password; the checks below
    // refuse both.
    std::string name = specs[i].substr(0, colon);
    std::string password = specs[i].substr(colon + 1);
    if (auto problem = user_name_problem(name, out.accounts)) {
      std::fprintf(stderr, "zorvo_accounts: account %zu: %s\n", i + 1, problem->c_str());
      return std::nullopt;
    }
    if (!is_digits(password, kPasswordDigits[i])) {
      std::fprintf(stderr, "zorvo_accounts: %s\n", password_rule(i).c_str());
      return std::nullopt;
    }
    if (!add_account(out, name, password)) return std::nullopt;
  }
  return out;
}

// A refused entry is asked for again, but end of input at any prompt gives up the accounts
// collected so far, and main then writes nothing.
std::optional<NewAccounts> accounts_from_terminal(bool random_passwords) {
  NewAccounts out;
  for (size_t i = 0; i < kAccountCount; ++i) {
    std::string name;
    for (;;) {
      auto line = read_line("User name of account " + std::to_string(i + 1) + ": ", false);
      if (!line) return std::nullopt;
      auto problem = user_name_problem(*line, out.accounts);
      if (!problem) {
        name = *line;
        break;
      }
      std::fprintf(stderr, "  Not taken: %s.\n", problem->c_str());
    }

    std::string password;
    if (random_passwords) {
      auto digits = random_digits(kPasswordDigits[i]);
      if (!digits) {
        std::fputs("zorvo_accounts: the system's random source failed; nothing written\n",
                   stderr);
        return std::nullopt;
      }
      password = *digits;
      out.to_show.emplace_back(name, password);
    } else {
      for (;;) {
        std::string prompt = "Password of account " + std::to_string(i + 1) + " (" +
                             std::to_string(kPasswordDigits[i]) + " decimal digits): ";
        auto first = read_line(prompt, true);
        if (!first) return std::nullopt;
        if (!is_digits(*first, kPasswordDigits[i])) {
          std::fprintf(stderr, "  Not taken: %s.\n", password_rule(i).c_str());
          continue;
        }
        auto again = read_line("Repeat the password: ", true);
        if (!again) return std::nullopt;
        if (*again != *first) {
          std::fputs("  Not taken: the two entries differ.\n", stderr);
          // Goes back to the first password prompt, not to the repetition, since either of the two
          // entries may hold the typing mistake.
          continue;
        }
        password = *first;
        break;
      }
    }
    if (!add_account(out, name, password)) return std::nullopt;
  }
  return out;
}

// The address is asked for together with the accounts, so that the join button works
// after the standard set-up; an empty answer leaves the button opening nothing.
std::optional<platform::Text> web_address_from_terminal() {
  for (;;) {
    auto line = read_line("Group-invitation web address (http:// or https://; empty for none): ", false);
    if (!line) return std::nullopt;
    if (auto address = usable_web_address(*line)) return address;
    std::fputs("  Not taken: an http:// or https:// address with a host and without blanks, or empty.\n",
               stderr);
  }
}

// The generated names skip user_name_problem: they are plain ASCII and differ in their number, so
// they convert to GBK unchanged and cannot collide.
std::optional<NewAccounts> random_accounts() {
  NewAccounts out;
  for (size_t i = 0; i < kAccountCount; ++i) {
    std::string name = "user" + std::to_string(i + 1);
    auto digits = random_digits(kPasswordDigits[i]);
    if (!digits || !add_account(out, name, *digits)) {
      std::fputs("zorvo_accounts: the system's random source failed; nothing written\n", stderr);
      return std::nullopt;
    }
    out.to_show.emplace_back(name, *digits);
  }
  return out;
}

// Random passwords go to the terminal that ran the command and nowhere else: a
// redirected output may be a log file, and a password must never end up there.
struct PasswordTerminal {
  // Stays at -1 when no terminal was found or none was looked for.
  int fd = -1;
  bool owned = false;
  ~PasswordTerminal() {
    // Only a descriptor opened for /dev/tty is closed here; standard output and standard error are
    // merely borrowed and stay open.
    if (owned) ::close(fd);
  }
};

void open_password_terminal(PasswordTerminal& terminal) {
  // The controlling terminal is tried first because it can be reached even when all the standard
  // streams are redirected. The two streams tried after it count only if they are terminals
  // themselves.
  terminal.fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  terminal.owned = terminal.fd >= 0;
  if (terminal.owned) return;
  if (isatty(STDOUT_FILENO)) terminal.fd = STDOUT_FILENO;
  else if (isatty(STDERR_FILENO)) terminal.fd = STDERR_FILENO;
}

void show_passwords_once(const NewAccounts& accounts, const PasswordTerminal& terminal) {
  if (accounts.to_show.empty() || terminal.fd < 0) return;
  std::string text =
      "\nThe login accounts (the passwords are shown only this once; note them now):\n";
  for (const auto& [name, password] : accounts.to_show)
    text += "  user name: " + name + "    password: " + password + "\n";
  text += "\n";
  // A single write may accept only part of the text, so the loop carries on from the first byte
  // not yet written.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(terminal.fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> settings_arg;
  std::optional<std::string> web_address_arg;
  std::vector<std::string> account_specs;
  bool init_if_missing = false;
  bool random_passwords = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return 0;
    } else if (arg == "--init-if-missing") {
      init_if_missing = true;
    } else if (arg == "--random") {
      random_passwords = true;
    } else if (arg == "--settings" || arg == "--web-address" || arg == "--account") {
      auto v = value();
      if (!v) {
        std::fprintf(stderr, "zorvo_accounts: %s needs a value\n", arg.c_str());
        return kExitFailure;
      }
      if (arg == "--settings") settings_arg = *v;
      else if (arg == "--web-address") web_address_arg = *v;
      else account_specs.push_back(*v);
    } else {
      std::fprintf(stderr, "zorvo_accounts: unknown argument %s\n\n", arg.c_str());
      usage(stderr);
      return kExitFailure;
    }
  }
  if (random_passwords && !account_specs.empty()) {
    std::fputs("zorvo_accounts: --random and --account exclude each other\n", stderr);
    return kExitFailure;
  }

  // The command line names the file as the system does; the program's path text
  // carries whatever GBK cannot hold.
  platform::Text path =
      settings_arg ? platform::path_text_from_native(*settings_arg) : login::settings_path();
  std::string shown_path = platform::native_path(path);

  std::optional<platform::Text> web_address;
  if (web_address_arg) {
    web_address = usable_web_address(*web_address_arg);
    if (!web_address) {
      std::fprintf(stderr,
                   "zorvo_accounts: the web address must be an http:// or https:// address "
                   "with a host and without blanks, or empty\n");
      return kExitFailure;
    }
  }

  login::LoadResult existing = login::load_login_settings(path);
  if (auto problem = folder_problem(platform::native_path(path)))
    std::fprintf(stderr, "zorvo_accounts: warning: %s.\n", problem->c_str());
  if (init_if_missing) {
    if (existing.ok()) return 0;
    if (platform::file_exists(path)) {
      std::fprintf(stderr,
                   "zorvo_accounts: %s.\n"
                   "Every login is rejected until the settings are replaced with:\n"
                   "  zorvo_accounts --settings %s\n",
                   existing.error.c_str(), shown_path.c_str());
      return kExitBrokenSettings;
    }
    std::fprintf(stderr, "zorvo_accounts: no login settings yet in %s; setting them up\n",
                 shown_path.c_str());
  }

  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGHUP, on_signal);

  // Accounts whose random passwords nobody saw could never log in; writing none
  // leaves a later run at a terminal free to create them.
  PasswordTerminal terminal;
  bool makes_random = account_specs.empty() && (random_passwords || !isatty(STDIN_FILENO));
  if (makes_random) {
    open_password_terminal(terminal);
    if (terminal.fd < 0) {
      std::fputs("zorvo_accounts: there is no terminal to show random passwords on; nothing "
                 "written. Run this command at a terminal, or give the accounts with "
                 "--account.\n",
                 stderr);
      return kExitFailure;
    }
  }

  std::optional<NewAccounts> accounts;
  if (!account_specs.empty()) accounts = accounts_from_arguments(account_specs);
  else if (isatty(STDIN_FILENO)) accounts = accounts_from_terminal(random_passwords);
  else accounts = random_accounts();
  if (accounts && !web_address && account_specs.empty() && isatty(STDIN_FILENO)) {
    web_address = web_address_from_terminal();
    if (!web_address) accounts.reset();
  }
  if (!accounts) {
    std::fputs("zorvo_accounts: no accounts set; nothing written\n", stderr);
    return kExitFailure;
  }

  // What was wrong with the old file is said before it goes; the new one is private.
  if (!existing.ok() && platform::file_exists(path))
    std::fprintf(stderr, "zorvo_accounts: %s; it is replaced, readable and writable by its owner only.\n",
                 existing.error.c_str());

  login::LoginSettings settings;
  settings.accounts = std::move(accounts->accounts);
  settings.web_address = web_address ? *web_address : existing.settings.web_address;
  if (!login::save_login_settings(path, settings)) {
    std::fprintf(stderr, "zorvo_accounts: cannot write %s, or cannot make it private to its owner\n", shown_path.c_str());
    return kExitFailure;
  }
  std::fprintf(stderr, "zorvo_accounts: wrote %zu accounts to %s\n", settings.accounts.size(),
               shown_path.c_str());
  show_passwords_once(*accounts, terminal);
  return 0;
}
