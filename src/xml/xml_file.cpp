// File input and output of XML texts: UTF-8 on disk, UTF-16 in memory. Paths are
// UTF-16; Windows opens them with _wfopen, other systems with their UTF-8 form.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/text.h"
#include "xml/xml_document.h"

namespace qyx {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr Open(const std::u16string& path, bool write) {
#ifdef _WIN32
    return FilePtr(_wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), write ? L"wb" : L"rb"));
#else
    return FilePtr(std::fopen(Utf16ToUtf8(path).c_str(), write ? "wb" : "rb"));
#endif
}

// The C runtime's text for the last error, up to its first line break.
std::u16string ErrorText(int error) {
    std::string text = std::strerror(error);
    const size_t cut = text.find_first_of("\r\n");
    if (cut != std::string::npos) text.resize(cut);
    return Utf8ToUtf16(text);
}

}  // namespace

bool XmlDocument::LoadFile(const std::u16string& path) {
    errno = 0;
    FilePtr f = Open(path, false);
    if (!f) {
        result_ = ErrorText(errno);
        return false;
    }
    text_.clear();
    std::string bytes;
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(f.get());
        std::fseek(f.get(), 0, SEEK_SET);
        if (size > 0) {
            bytes.resize(static_cast<size_t>(size));
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
        }
    }
    f.reset();
    text_ = Utf8ToUtf16(bytes);
    const std::u16string message =
        Format(u"%s%d bytes to %d wide chars", u"", bytes.size(), text_.size());
    return Parse(message);
}

bool XmlDocument::WriteTextFile(const std::u16string& path, std::u16string_view text,
                                std::u16string* result) {
    errno = 0;
    FilePtr f = Open(path, true);
    if (!f) {
        if (result) *result = ErrorText(errno);
        return false;
    }
    std::string bytes;
    bool ok = true;
    int error = 0;
    if (!text.empty()) {
        bytes = Utf16ToUtf8(text);
        ok = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
        if (!ok) error = errno;
    }
    // Closing flushes; a failure there is a failed write too.
    if (std::fclose(f.release()) != 0) {
        if (ok) error = errno;
        ok = false;
    }
    if (result) {
        *result = ok ? Format(u"%d wide chars to %s%d bytes", text.size(), u"", bytes.size())
                     : ErrorText(error ? error : EIO);
    }
    return ok;
}

}  // namespace qyx
