// Skin building: a small element scanner (names, attributes in document order,
// nesting) over the skin text, then one control per element with the class defaults
// and its own attributes applied in order. The shared XmlDocument reads values by name
// only, while a skin needs every attribute of every element in order, hence the scanner.
#include "ui/kit/skin_loader.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/web_browser.h"
#include "xml/xml_document.h"

namespace qyx {

namespace {

// Turns skin text into controls in two passes. Scan reads the text into a tree of nodes under a
// nameless top node and gives up with null at the first syntax error, so nothing is built from a
// half-read skin. Create then wants a single Window element, hands its settings and its Font and
// Default children to the manager, and passes control elements to Build, which recurses through
// containers. Order matters there: the root is built as soon as it is met, so a Default list
// placed after it is not applied to it.
struct Node {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<std::unique_ptr<Node>> children;
    const std::u16string* Attr(std::u16string_view n) const {
        // The first of several equal names wins here, while Build passes all of them to
        // SetAttribute in order. Null means the attribute is absent; an empty value gives a
        // pointer to an empty string.
        for (const auto& a : attributes)
            if (a.first == n) return &a.second;
        return nullptr;
    }
};

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
bool IsNameChar(char16_t c) {
    return !IsSpace(c) && c != u'>' && c != u'/' && c != u'=' && c != u'<' && c != u'"' &&
           c != u'\'';
}

// Parses the whole text; null when it is not well-formed enough to build from.
std::unique_ptr<Node> Scan(std::u16string_view s) {
    auto doc = std::make_unique<Node>();
    // The open elements, innermost last. The raw pointers stay good while the children vectors
    // grow, because each node is held by a unique_ptr and does not move.
    std::vector<Node*> stack{doc.get()};
    size_t i = 0;
    const size_t n = s.size();
    if (n && s[0] == 0xFEFF) i = 1;
    while (i < n) {
        size_t lt = s.find(u'<', i);
        // Text between tags is skipped, and running out of tags ends the scan; the stack check at
        // the end then decides.
        if (lt == std::u16string_view::npos) break;
        i = lt + 1;
        if (i >= n) return nullptr;
        // Tested before the general '!' case, because a comment may contain '>' and must run to
        // its own closer. The search starts past the opener, whose dashes therefore cannot serve
        // as the closer too.
        if (s.substr(i, 3) == u"!--") {
            size_t end = s.find(u"-->", i + 3);
            if (end == std::u16string_view::npos) return nullptr;
            i = end + 3;
        } else if (s[i] == u'?' || s[i] == u'!') {
            size_t end = s.find(u'>', i);
            if (end == std::u16string_view::npos) return nullptr;
            i = end + 1;
        } else if (s[i] == u'/') {
            size_t end = s.find(u'>', i);
            // A closing tag needs an open element besides the top node, so stack.back() below is a
            // real element.
            if (end == std::u16string_view::npos || stack.size() < 2) return nullptr;
            std::u16string name = Trim(s.substr(i + 1, end - i - 1));
            if (name != stack.back()->name) return nullptr;
            stack.pop_back();
            i = end + 1;
        } else {
            auto node = std::make_unique<Node>();
            size_t start = i;
            while (i < n && IsNameChar(s[i])) ++i;
            node->name = s.substr(start, i - start);
            if (node->name.empty()) return nullptr;
            bool empty = false;
            while (true) {
                while (i < n && IsSpace(s[i])) ++i;
                if (i >= n) return nullptr;
                if (s[i] == u'>') {
                    ++i;
                    break;
                }
                if (s[i] == u'/') {
                    if (i + 1 >= n || s[i + 1] != u'>') return nullptr;
                    empty = true;
                    i += 2;
                    break;
                }
                size_t an = i;
                while (i < n && IsNameChar(s[i])) ++i;
                std::u16string attr(s.substr(an, i - an));
                while (i < n && IsSpace(s[i])) ++i;
                if (attr.empty() || i >= n || s[i] != u'=') return nullptr;
                ++i;
                while (i < n && IsSpace(s[i])) ++i;
                if (i >= n || (s[i] != u'"' && s[i] != u'\'')) return nullptr;
                char16_t q = s[i];
                // The value runs to the same kind of quote that opened it, so file='a.png' inside
                // double quotes stays one value, and '>' or '/' may appear in it.
                size_t end = s.find(q, i + 1);
                if (end == std::u16string_view::npos) return nullptr;
                // Entities are decoded only after the closing quote is found, so an escaped quote
                // in a Default value cannot end it early.
                node->attributes.emplace_back(
                    std::move(attr), XmlDocument::DecodeEntities(s.substr(i + 1, end - i - 1)));
                i = end + 1;
            }
            Node* raw = node.get();
            stack.back()->children.push_back(std::move(node));
            // A self-closed element cannot become a parent, so it is not pushed.
            if (!empty) stack.push_back(raw);
        }
    }
    // Anything left besides the top node is an element that was not closed.
    if (stack.size() != 1) return nullptr;
    return doc;
}

// Makes the control, then its children, and leaves ownership with the caller. Children are visited
// only when the control is a container, and one that comes back null is left out without failing
// its parent.
CControlUI* Build(const Node& node, CPaintManagerUI* manager, IDialogBuilderCallback* cb) {
    CControlUI* control = CreateKitControl(node.name);
    if (!control && cb) control = cb->CreateControl(node.name);
    if (!control) return nullptr;
    std::u16string defaults = manager->GetDefaultAttributeList(node.name);
    if (!defaults.empty()) control->ApplyAttributeList(defaults);
    for (const auto& [name, value] : node.attributes) control->SetAttribute(name, value);
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (const auto& child : node.children) {
            CControlUI* c = Build(*child, manager, cb);
            // When Add returns false the child is still ours, so it is deleted here.
            if (c && !container->Add(c)) delete c;
        }
    }
    return control;
}

}  // namespace

// Names match exactly, case included. Build asks here before the callback, so a callback cannot
// replace a kit class.
CControlUI* CreateKitControl(std::u16string_view n) {
    if (n == u"Control") return new CControlUI;
    if (n == u"Container") return new CContainerUI;
    if (n == u"VerticalLayout") return new CVerticalLayoutUI;
    if (n == u"HorizontalLayout") return new CHorizontalLayoutUI;
    if (n == u"Label") return new CLabelUI;
    if (n == u"Button") return new CButtonUI;
    if (n == u"Option") return new COptionUI;
    if (n == u"CheckBox") return new CCheckBoxUI;
    if (n == u"Text") return new CTextUI;
    if (n == u"Edit") return new CEditUI;
    if (n == u"Progress") return new CProgressUI;
    if (n == u"Combo") return new CComboUI;
    if (n == u"ListLabelElement") return new CListLabelElementUI;
    if (n == u"WebBrowser") return new CWebBrowserUI;
    return nullptr;
}

CControlUI* CDialogBuilder::Create(std::u16string_view xmlText, CPaintManagerUI* manager,
                                   IDialogBuilderCallback* callback) {
    if (!manager) return nullptr;
    std::unique_ptr<Node> doc = Scan(xmlText);
    // This check comes before the first setter, so rejected text leaves the manager untouched.
    if (!doc || doc->children.size() != 1 || doc->children[0]->name != u"Window") return nullptr;
    const Node& window = *doc->children[0];
    if (auto* v = window.Attr(u"size")) {
        UiRect r = ParseRect(*v);
        // The two numbers of the size arrive in left and top: "652,546" becomes 652 wide and 546
        // high.
        manager->SetInitSize({r.left, r.top});
    }
    if (auto* v = window.Attr(u"caption")) manager->SetCaptionRect(ParseRect(*v));
    if (auto* v = window.Attr(u"textcolor")) manager->SetDefaultTextColor(ParseColor(*v));
    if (auto* v = window.Attr(u"disabledtextcolor"))
        manager->SetDefaultDisabledColor(ParseColor(*v));
    if (auto* v = window.Attr(u"linkcolor")) manager->SetDefaultLinkColor(ParseColor(*v));
    CControlUI* root = nullptr;
    for (const auto& child : window.children) {
        if (child->name == u"Font") {
            auto get = [&](std::u16string_view k) {
                const std::u16string* v = child->Attr(k);
                return v ? *v : std::u16string();
            };
            int size = ParseCoordinate(get(u"size"));
            int index = manager->AddFont(get(u"name"), size > 0 ? size : 12,
                                         ParseBool(get(u"bold")), ParseBool(get(u"underline")));
            if (ParseBool(get(u"default"))) manager->SetDefaultFontIndex(index);
        } else if (child->name == u"Default") {
            const std::u16string* name = child->Attr(u"name");
            const std::u16string* value = child->Attr(u"value");
            if (name && value) manager->AddDefaultAttributeList(*name, *value);
        } else if (!root) {
            // The first element that yields a control becomes the root. An unknown one leaves root
            // null, so the next is tried; once root is set, further controls are ignored but Font
            // and Default are still read.
            root = Build(*child, manager, callback);
        }
    }
    return root;
}

}  // namespace qyx
