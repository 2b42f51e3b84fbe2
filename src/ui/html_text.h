// Reading an HTML page as plain paragraphs, for showing a page where no browser can:
// tags are dropped, character references decoded, block elements and <br> end a
// paragraph, list items get a bullet, and the content of script, style, title,
// template and comments is dropped. Runs of blanks become one space outside <pre>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qyx {

// `html` is UTF-8 (invalid bytes are decoded as the XML layer does). Empty paragraphs
// are left out.
std::vector<std::u16string> HtmlToParagraphs(std::string_view html);

}  // namespace qyx
