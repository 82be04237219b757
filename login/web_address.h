#pragma once
// Which settings the join button may hand to the default browser.

#include "platform/text.h"

namespace login {

// True only for an http or https address (the scheme in any letter case) with a
// host and without blanks or control characters. Anything else, the empty text
// included, must open nothing: the browser opener would also run file: or other
// schemes.
bool is_web_address_allowed(const platform::Text& address);

}  // namespace login
