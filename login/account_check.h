#pragma once
// The account check behind the login button.

#include "login/settings.h"
#include "platform/text.h"

namespace login {

// Walks the accounts in their order; the first whose user name equals the typed one
// byte for byte (case and blanks count) decides by its password, and later accounts
// are not looked at. No equal user name, or no accounts at all, rejects the login,
// after hashing the typed password at the first account's cost all the same.
bool check_login(const LoginSettings& settings, const platform::Text& typed_user,
                 const platform::Text& typed_password);

}  // namespace login
