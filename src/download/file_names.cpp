// File names derived from addresses and paths, and files created at a reserved size.
#include "download/file_names.h"

#include <algorithm>

#include "base/text.h"
#include "platform/file.h"

namespace qyx {

namespace {

// Splits paths and addresses into folder, base name and extension, and turns outside text into
// names the file system accepts. SplitDirFile does the first cut and SplitNameExt the second;
// SplitPath chains them, and UrlFileName and DerivedFileName build on these, returning an empty
// text when a split fails. SanitizePathPart and PlainFileName replace characters instead of
// rejecting the text. ReserveFile stands apart and works on the disk through FileSystem. No state
// is kept between calls.
bool IsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// One slash anywhere makes the slash the only separator, so "C:\a/b" splits into "C:\a/" and "b";
// backslashes count only in a text without slashes.
char16_t SeparatorOf(std::u16string_view path) {
    return path.find(u'/') != std::u16string_view::npos ? u'/' : u'\\';
}

std::u16string_view Limit(std::u16string_view text, size_t units) {
    return text.substr(0, std::min(text.size(), units));
}

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

}  // namespace

bool SplitDirFile(std::u16string_view path, std::u16string& dir, std::u16string& file,
                  FileSystem& fs) {
    dir.clear();
    file.clear();
    char16_t sep = SeparatorOf(path);
    // The file system is asked first, because "C:\dl" looks like a file name until it proves to be
    // a folder; it then gives "C:\dl\" and an empty file part.
    if (!path.empty() && fs.IsDirectory(path)) {
        std::u16string folder(Limit(path, kMaxPathUnits));
        if (folder.back() != sep) folder.push_back(sep);
        dir = SanitizePathPart(folder, PathPartMode::Folder);
        return true;
    }
    size_t last = path.rfind(sep);
    if (last == std::u16string_view::npos) {
        file = std::u16string(Limit(path, kMaxPathUnits));
        return true;
    }
    // An overlong folder is refused, since a cut one would name another place; an overlong file
    // part is merely cut to the limit.
    if (last + 1 > kMaxPathUnits) return false;
    dir = std::u16string(path.substr(0, last + 1));
    file = std::u16string(Limit(path.substr(last + 1), kMaxPathUnits));
    return true;
}

bool SplitNameExt(std::u16string_view name, std::u16string& base, std::u16string& ext) {
    char16_t sep = SeparatorOf(name);
    base = std::u16string(Limit(name, kMaxPathUnits));
    ext.clear();
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return true;
    // The base holds at most 259 units, so erase() below accepts positions up to 259 and would
    // throw for a larger one.
    if (dot >= kMaxPathUnits + 1) return false;
    // A dot in a folder name is no extension; the name then stays whole.
    size_t lastSep = name.rfind(sep);
    if (lastSep != std::u16string_view::npos && lastSep > dot) return true;
    // With nothing after the dot, the base keeps it: "name." gives base "name." and an empty
    // extension.
    if (dot + 1 < name.size()) base.erase(dot);
    size_t end = dot + 1;
    while (end < name.size() && end - dot - 1 < 255 && IsAsciiAlnum(name[end])) ++end;
    ext = std::u16string(name.substr(dot + 1, end - dot - 1));
    return true;
}

bool SplitPath(std::u16string_view path, std::u16string& dir, std::u16string& base,
               std::u16string& ext, FileSystem& fs) {
    std::u16string file;
    if (!SplitDirFile(path, dir, file, fs)) return false;
    return SplitNameExt(file, base, ext);
}

std::u16string UrlFileName(std::u16string_view url, FileSystem& fs) {
    std::u16string dir, file;
    if (url.empty() || !SplitDirFile(url, dir, file, fs)) return {};
    return file;
}

std::u16string DerivedFileName(std::u16string_view path, FileSystem& fs) {
    std::u16string dir, base, ext;
    if (!SplitPath(path, dir, base, ext, fs)) return {};
    std::u16string name = ext.empty() ? base : base + u"." + ext;
    // Decoding comes after the split, so decoded characters cannot influence where the name was
    // cut.
    return ReplaceAll(ReplaceAll(name, u"%20", u" "), u"%2B", u"+");
}

std::u16string SanitizePathPart(std::u16string_view text, PathPartMode mode) {
    auto replace = [](std::u16string_view part, std::u16string_view bad) {
        std::u16string out(part);
        for (auto& c : out)
            if (bad.find(c) != std::u16string_view::npos) c = u'_';
        return out;
    };
    if (mode == PathPartMode::Name) return replace(text, u"\\/:*?\"<>|");
    std::u16string_view rest = text;
    std::u16string_view trailing, drive, leading;
    // The trailing separator is taken before the drive and the leading one, so a lone "\" is not
    // counted twice. "C:\a:b\" is split into "C:", "\", "a:b" and "\", and only the colon in "a:b"
    // becomes '_'.
    if (!rest.empty() && IsSeparator(rest.back())) {
        trailing = rest.substr(rest.size() - 1);
        rest.remove_suffix(1);
    }
    if (rest.size() >= 2 && rest[1] == u':' &&
        ((rest[0] >= u'a' && rest[0] <= u'z') || (rest[0] >= u'A' && rest[0] <= u'Z'))) {
        drive = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    if (!rest.empty() && IsSeparator(rest.front())) {
        leading = rest.substr(0, 1);
        rest.remove_prefix(1);
    }
    return std::u16string(drive) + std::u16string(leading) + replace(rest, u":*?\"<>|") +
           std::u16string(trailing);
}

int ReserveFile(std::u16string_view path, int64_t size, FileSystem& fs) {
    if (path.empty()) return kReserveNoPath;
    // The result is not checked here: an old file that survives makes the create-new open fail,
    // which is reported as kReserveNotCreated.
    fs.Delete(path);
    int result = kReserveOk;
    {
        auto file = fs.Open(path, kAccessWrite, kShareNone, FileDisposition::kCreateNew);
        if (!file) return kReserveNotCreated;
        // A size of zero or less leaves the new file empty and still counts as success.
        if (size > 0 && !file->SetSize(size)) result = kReserveNoSize;
    }
    // The inner scope has ended, so the unshared handle is gone before the file is deleted.
    if (result != kReserveOk) fs.Delete(path);
    return result;
}

std::u16string PlainFileName(std::u16string_view name) {
    std::u16string s;
    s.reserve(name.size());
    for (char16_t c : name) s += (c < 0x20 || c == 0x7F) ? u'_' : c;
    while (!s.empty() && (s.back() == u'.' || s.back() == u' ')) s.pop_back();
    if (s.empty()) return u"download";
    // Device names count up to the first dot and without blanks before it: "con .txt" is tested as
    // "CON" and becomes "_con .txt".
    std::u16string base = s.substr(0, s.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    std::u16string upper = AsciiUpper(base);
    bool device = upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL" ||
                  upper == u"CONIN$" || upper == u"CONOUT$";
    if (upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT"))) {
        char16_t d = upper[3];
        // Overwriting the flag loses nothing, as none of the names compared above has four
        // characters. Superscript one, two and three count as digits here.
        device = (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
    }
    if (device) s.insert(s.begin(), u'_');
    return s;
}

}  // namespace qyx
