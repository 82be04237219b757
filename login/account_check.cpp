/*
 * Finds the account by name with a linear scan and leaves the verdict on its password to
 * password_matches.
 */
#include "login/account_check.h"

namespace login {

bool check_login(const LoginSettings& settings, const platform::Text& typed_user,
                 const platform::Text& typed_password) {
  for (const LoginAccount& account : settings.accounts)
    if (account.user_name == typed_user) return password_matches(account, typed_password);
  return false;
}

}  // namespace login
