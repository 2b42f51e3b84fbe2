// One field of a usage report body as the tests read it back.
#pragma once

#include <string>

namespace qyx::test {

// The text of <key>...</key> (or "" for <key/>) in a report body; "?" when absent.
inline std::string ReportField(const std::string& body, const std::string& key) {
    if (body.find("<" + key + "/>") != std::string::npos) return "";
    const std::string open = "<" + key + ">";
    size_t at = body.find(open);
    if (at == std::string::npos) return "?";
    at += open.size();
    const size_t end = body.find("</" + key + ">", at);
    return end == std::string::npos ? "?" : body.substr(at, end - at);
}

}  // namespace qyx::test
