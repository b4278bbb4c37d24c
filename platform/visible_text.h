#pragma once
// Text bound for a terminal with its control characters made visible, in the style of ls's
// quoting: a host name holding ESC, CR or TAB must not set the terminal's title, move its cursor
// or garble the line it is printed on.

#include <string>
#include <string_view>

namespace dovrel {

// `text` (UTF-8, or any bytes) with every control character written out: \e, \t, \r, \n, \b,
// \f, \v, \a, and \xNN for the other C0 characters and DEL (\x01, \x7f); the C1 characters
// (U+0080 to U+009F, which some terminals obey as well) as \u0080 to \u009f. Everything else,
// a backslash included (Windows paths), stays as it is.
std::string visible_text(std::string_view text);
// The same for a message of several lines: each line made visible, the line breaks kept.
std::string visible_lines(std::string_view text);

}  // namespace dovrel
