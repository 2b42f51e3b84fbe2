// The message-box catalogue and its display through the Dialogs port.
#include "ui/message_boxes.h"

#include <array>

#include "base/text.h"
#include "platform/dialogs.h"
#include "platform/platform.h"
#include "tasks/product_manager.h"
#include "ui/lang.h"

namespace qyx {
namespace {

// Each row of the table ties a box to its text key, caption, buttons and fills. Ask composes the
// content from that row and hands it to the dialogs port, whose answer goes straight back to the
// caller. A download result code is first turned into a box, then takes the same path.
constexpr uint32_t kQuestion = msgbox::kOkCancel | msgbox::kIconInformation;
constexpr uint32_t kFailure = msgbox::kRetryCancel | msgbox::kIconWarning;

// In the order of the Box enumeration.
constexpr std::array<BoxSpec, 10> kBoxes{{
    {Box::Close, u"tipmsg_close", u"", kCaptionInformation, kQuestion, false, false},
    {Box::Close2, u"tipmsg_close2", u"", kCaptionInformation, kQuestion, true, false},
    {Box::LicenseAccept, u"tipmsg_licenseaccept", u"", kCaptionInformation, kQuestion, false,
     false},
    {Box::PathNoExist, u"errmsg_pathnoexist", u"", kCaptionError, msgbox::kOk | msgbox::kIconError,
     false, false},
    {Box::Installed, u"tipmsg_installed", u"", kCaptionInformation, kQuestion, true, false},
    {Box::InstallFailed, u"errmsg_install", u"", kCaptionWarning, kFailure, true, false},
    {Box::Md5, u"errmsg_md5", u"", kCaptionWarning, kFailure, false, false},
    {Box::Disk, u"errmsg_disk", u"", kCaptionWarning, kFailure, true, false},
    {Box::Connect, u"errmsg_connect", u"", kCaptionWarning, kFailure, false, false},
    {Box::DownFailed, u"errmsg_downfailed", u"\r\nError Code : 0x%08x.", kCaptionWarning, kFailure,
     true, true},
}};

}  // namespace

// The enumerator's value is the array index, with no search or bounds check, so a new Box needs
// its row at the same position.
const BoxSpec& SpecOf(Box box) {
    return kBoxes[static_cast<size_t>(box)];
}

// Codes without a case fall to DownFailed, the one box that prints the number: 10 gives Disk,
// while 12 or -1 gives DownFailed.
Box DownloadErrorBox(int32_t code) {
    switch (code) {
        case 11:
            return Box::Md5;
        case 10:
            return Box::Disk;
        case 2:
        case 3:
        case 4:
        case 5:
            return Box::Connect;
        default:
            return Box::DownFailed;
    }
}

BoxContent ComposeBox(Box box, const CLang& lang, std::u16string_view brand,
                      std::u16string_view name, int32_t code) {
    const BoxSpec& row = SpecOf(box);
    BoxContent out;
    out.caption = row.caption;
    out.flags = row.flags;
    // The suffix joins before filling, so its code conversion follows the brand and name of the
    // translated text, matching the argument order below. The explicit string is needed because
    // operator+ does not take a view here.
    std::u16string text = lang.GetText(row.key) + std::u16string(row.suffix);
    // A text without fills is shown as it is, so a literal '%' in a translation stays.
    if (row.fillsCode)
        // Eight hex digits of the 32-bit code, negative codes included.
        out.text = Format(text, brand, name, static_cast<uint32_t>(code));
    else if (row.fillsProduct)
        out.text = Format(text, brand, name);
    else
        out.text = std::move(text);
    return out;
}

MessageBoxes::MessageBoxes(Dialogs* dialogs, const CLang* lang) : dialogs_(dialogs), lang_(lang) {}

Dialogs* MessageBoxes::port() const {
    return dialogs_;
}

int MessageBoxes::Ask(Box box, std::u16string_view brand, std::u16string_view name,
                      int32_t code) const {
    Dialogs* dialogs = port();
    // Both pointers are checked before ComposeBox dereferences the language.
    if (!dialogs || !lang_) return msgbox::kIdNone;
    BoxContent content = ComposeBox(box, *lang_, brand, name, code);
    return dialogs->ShowMessage(owner_, content.text, content.caption, content.flags);
}

int MessageBoxes::Ask(Box box, const QyxDownMgr& mgr, int32_t code) const {
    return Ask(box, mgr.productBrand, mgr.displayProductName(), code);
}

// The code is used twice: to pick the box and as a fill, which only DownFailed's text receives.
int MessageBoxes::AskDownloadError(const QyxDownMgr& mgr, int32_t code) const {
    return Ask(DownloadErrorBox(code), mgr, code);
}

// The box is matched by caption, so this constant must stay the one used in the retry rows of the
// table.
bool MessageBoxes::CloseOpenWarning() const {
    Dialogs* dialogs = port();
    return dialogs && dialogs->CancelOpenBox(owner_, kCaptionWarning);
}

std::u16string MessageBoxes::ChooseFolder() const {
    Dialogs* dialogs = port();
    if (!dialogs) return {};
    // Without a language object the chooser still opens, with an empty title.
    return dialogs->ChooseFolder(owner_, lang_ ? lang_->GetText(u"SelectFolderTip") : u"");
}

}  // namespace qyx
