// The one XML reader and writer: keeps the document as a single UTF-16 text, indexes
// its elements in one pass and edits the text in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xml/utf.h"  // the document's users convert its text too

namespace qyx {

class XmlDocument {
  public:
    XmlDocument();
    explicit XmlDocument(const char16_t* text);
    explicit XmlDocument(std::u16string_view text);

    // Replaces the document (null means empty), parses it, puts the cursor before the root.
    bool ParseText(const char16_t* text);
    bool ParseText(std::u16string_view text);
    // Replaces the document with UTF-8 bytes as a file holds them and parses them. A
    // byte-order mark is not removed: it stays as U+FEFF, text ahead of the root.
    // ResultText starts with "<n> bytes to <m> wide chars".
    bool ParseBytes(std::string_view utf8);
    const std::u16string& GetText() const { return text_; }

    bool FindElement(std::u16string_view name = {});
    bool FindChildElement(std::u16string_view name = {});
    bool EnterElement();
    bool LeaveElement();
    // Clears the child position so the next FindChildElement starts at the first child.
    void ResetChildPos() { childPos_ = 0; }

    std::u16string GetElementText() const;
    std::u16string GetAttribute(std::u16string_view name) const;
    bool SetAttribute(std::u16string_view name, std::u16string_view value);
    bool SetAttribute(std::u16string_view name, int value);
    bool AddElement(std::u16string_view name, std::u16string_view text = {});

    const std::u16string& ResultText() const { return result_; }

    // The bytes of `text` as a file holds them: UTF-8, no byte-order mark. `result`,
    // when given, receives "<m> wide chars to <n> bytes".
    static std::string TextBytes(std::u16string_view text, std::u16string* result = nullptr);

    static std::u16string DecodeEntities(std::u16string_view text);
    static std::u16string EncodeEntities(std::u16string_view text, bool attribute);

    // Checks that every index record lies inside its parent's content, siblings are in
    // text order and links agree. For tests and the fuzzer; true for any parse or edit.
    bool CheckIndex() const;

  private:
    struct Element;  // fixed-size index record, defined in the implementation
    class Parser;    // the one-pass scanner that fills the index

    bool Parse(std::u16string_view fileMessage);
    std::vector<Element>& Index();
    std::u16string_view NameOf(int element) const;
    bool NameIs(int element, std::u16string_view name) const;
    // Replaces `removeLen` units at `pos`, shifts the records behind and grows `owner`
    // and its ancestors by the change in length.
    void Splice(int pos, int removeLen, std::u16string_view insert, int owner);

    std::u16string text_;
    std::u16string result_;
    std::vector<Element>* index_ = nullptr;  // owned; pimpl keeps the record private
    int parentPos_ = 0;
    int mainPos_ = 0;
    int childPos_ = 0;
    int flags_ = 0;

  public:
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
};

}  // namespace qyx
