// Loading and saving the per-product settings file.
#include "config/local_config.h"

#include "base/text.h"
#include "config/product_config.h"
#include "config/usage_record.h"
#include "platform/file_bytes.h"
#include "platform/platform.h"
#include "xml/xml_document.h"

namespace qyx {

// Moves the resume settings between a ProductConfig and a small XML file, whose root element
// "config" has two number attributes and two child texts. Loading changes nothing until the file
// has been read, parsed and found to have that root. Saving builds a new document from the fields,
// so other content in the old file is lost.
void LoadLocalConfig(ProductConfig& mgr) {
    if (mgr.configPath.empty()) return;
    const auto bytes = ReadFileBytes(*mgr.platform().files, mgr.configPath);
    if (!bytes) return;
    XmlDocument doc;
    if (!doc.ParseBytes(*bytes) || !doc.FindElement(u"config")) return;
    mgr.status = LeadingInt(doc.GetAttribute(u"status"));
    mgr.joinUserExperience = LeadingInt(doc.GetAttribute(u"JoinUserExperience"));
    std::u16string path = ReadChildText(doc, u"installpath");
    // An absent or empty child keeps the current folder; a stored one goes to the usage record
    // too, so both agree.
    if (!path.empty()) {
        mgr.installPath = path;
        mgr.usage().installpath = path;
    }
    std::u16string lang = ReadChildText(doc, u"selectlang");
    if (!lang.empty()) {
        mgr.selectLang = lang;
        mgr.usage().selectlang = lang;
    }
}

bool SaveLocalConfig(ProductConfig& mgr) {
    if (mgr.configPath.empty()) return false;
    XmlDocument doc;
    doc.ParseText(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    if (doc.AddElement(u"config")) {
        doc.SetAttribute(u"status", mgr.status);
        doc.SetAttribute(u"JoinUserExperience", mgr.joinUserExperience);
        // Attributes belong to "config" itself, so they are set before stepping inside to add its
        // children.
        doc.EnterElement();
        doc.AddElement(u"selectlang", mgr.selectLang);
        doc.AddElement(u"installpath", mgr.installPath);
        doc.LeaveElement();
    }
    return WriteFileBytes(*mgr.platform().files, mgr.configPath,
                          XmlDocument::TextBytes(doc.GetText()));
}

}  // namespace qyx
