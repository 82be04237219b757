#include "login/account_check.h"

namespace login {

namespace {

// Stands in for the account when no user name is equal, so that an unknown name
// takes as long as a wrong password and does not tell which names exist. Its hash is
// no PBKDF2 output of any password worth finding, and its answer is never used.
LoginAccount dummy_account(const LoginSettings& settings) {
  LoginAccount dummy;
  dummy.salt.assign(kSaltBytes, '\0');
  dummy.hash.assign(kHashBytes, '\0');
  dummy.iterations = settings.accounts.empty() ? kDefaultIterations : settings.accounts.front().iterations;
  return dummy;
}

}  // namespace

bool check_login(const LoginSettings& settings, const platform::Text& typed_user,
                 const platform::Text& typed_password) {
  for (const LoginAccount& account : settings.accounts)
    if (account.user_name == typed_user) return password_matches(account, typed_password);
  (void)password_matches(dummy_account(settings), typed_password);
  return false;
}

}  // namespace login
