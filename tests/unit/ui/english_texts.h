// The committed string table, loaded as the installer loads it, for the tray and
// message-box tests.
#pragma once

#include "support/fakes/fake_resources.h"
#include "ui/lang.h"

namespace qyx {

// English texts with the brand of the sample product.
struct EnglishTexts {
    static FakeResources Committed() {
        FakeResources r;
        r.Add(u"XML", 103, QYX_SOURCE_DIR "/src/ui/lang.xml");
        return r;
    }
    FakeResources resource = Committed();
    CLang lang{resource, 0x0409};
    bool loaded = lang.loadLangXML(u"Brandname") == 1;
};

}  // namespace qyx
