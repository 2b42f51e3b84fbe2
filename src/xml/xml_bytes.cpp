// The document as the bytes of a file: UTF-8 outside, UTF-16 inside. Reading and writing
// the file itself is the caller's, through the File port.
#include <string>

#include "base/text.h"
#include "xml/xml_document.h"

namespace qyx {

bool XmlDocument::ParseBytes(std::string_view utf8) {
    text_ = Utf8ToUtf16(utf8);
    const std::u16string message =
        Format(u"%s%d bytes to %d wide chars", u"", utf8.size(), text_.size());
    return Parse(message);
}

std::string XmlDocument::TextBytes(std::u16string_view text, std::u16string* result) {
    std::string bytes = Utf16ToUtf8(text);
    if (result) *result = Format(u"%d wide chars to %s%d bytes", text.size(), u"", bytes.size());
    return bytes;
}

}  // namespace qyx
