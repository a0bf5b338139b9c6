// The simple HTML tags a memo may carry when it allows them, turned into pango markup.
#pragma once

#include <string>
#include <string_view>

namespace platform::report {

// <b>, <i>, <u>, <s>, <sub>, <sup>, <font color="...">, and <br> as a line break; tags
// without regard to case. Any other "<" and "&" stays as text. The markup is always well
// formed: a tag closed out of order closes the ones opened after it and opens them again,
// a closing tag without its opening one is dropped, and what is open at the end is closed.
std::string PangoMarkupFromHtmlTags(std::string_view text);

}  // namespace platform::report
