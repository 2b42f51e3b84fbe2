// Fuzz target for the XML reader: the input bytes are decoded as UTF-8 and parsed; the
// whole tree is then walked and read, and a few edits are made. Any broken index,
// conversion mismatch or a well-formed document that an edit breaks aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xml/xml_document.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckConversions(const char* bytes, size_t size, const std::u16string& text) {
    Require(qyx::Utf8ToUtf16(bytes, size, nullptr) == text.size());
    const size_t need = qyx::Utf16ToUtf8(text, nullptr, 0);
    std::string out(need + 1, '\x7F');
    Require(qyx::Utf16ToUtf8(text, out.data(), out.size()) == need);
    Require(out[need] == '\0');
    // A smaller buffer gets a prefix of whole characters and nothing beyond it.
    const size_t half = need / 2;
    std::string cut(half + 1, '\x7F');
    const size_t written = qyx::Utf16ToUtf8(text, cut.data(), half);
    Require(written <= half && cut[half] == '\x7F');
    Require(cut.compare(0, written, out, 0, written) == 0);
}

// Visits every element without recursion and reads it.
void Walk(qyx::XmlDocument& doc) {
    int depth = 0;
    for (;;) {
        if (doc.FindElement()) {
            (void)doc.GetElementText();
            (void)doc.GetAttribute(u"a");
            doc.EnterElement();
            ++depth;
        } else if (depth > 0 && doc.LeaveElement()) {
            --depth;
        } else {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::u16string text = qyx::Utf8ToUtf16(std::string_view(bytes, size));
    CheckConversions(bytes, size, text);

    qyx::XmlDocument doc;
    const bool wellFormed = doc.ParseText(text);
    Require(doc.GetText() == text);
    Require(doc.CheckIndex());
    Walk(doc);

    // Edits inside the root keep a well-formed document well formed.
    doc.ParseText(text);
    if (doc.FindElement()) {
        Require(doc.SetAttribute(u"a", u"v\"'<&>"));
        doc.EnterElement();
        doc.AddElement(u"n", u"t<&>\"");
        Require(doc.SetAttribute(u"b", 7));
        doc.AddElement(u"m");
        doc.LeaveElement();
        doc.FindChildElement();
        doc.EnterElement();
        doc.AddElement(u"k", u"x");
        Require(doc.CheckIndex());
        Require(doc.GetAttribute(u"b").empty() || doc.GetAttribute(u"b") == u"7");
        qyx::XmlDocument again(doc.GetText());
        Require(again.CheckIndex());
        if (wellFormed) Require(again.ResultText().empty());
    }
    return 0;
}
