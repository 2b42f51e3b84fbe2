// Response framing: from the header's status and fields to where the body ends.
#include "net/http_framing.h"

#include <algorithm>

#include "net/http_text.h"
#include "platform/socket.h"

namespace qyx {

// Works out from a response's header where its body ends, and follows that end as bytes arrive.
// The reader appends to one buffer and reports each addition to Take, which finds the blank line,
// asks FramingOf for the kind of body and decodes chunks in place. Complete then tells whether to
// stop reading, and BodyEnd where the body's bytes stop. The buffer's start must stay the same
// between calls, since bodyStart_ is an offset into it.
ResponseFraming::Body FramingOf(std::u16string_view header, int64_t& length) {
    length = 0;
    const int status = StatusCodeOf(header);
    // Tested before the fields, because these statuses have no body even when a length is given.
    if ((status >= 100 && status <= 199) || status == 204 || status == 304)
        return ResponseFraming::Body::None;
    // Any transfer coding but chunked alone leaves the end to the close.
    const std::u16string coding = AsciiLower(FindHeaderValue(header, u"transfer-encoding:"));
    if (!coding.empty())
        return coding == u"chunked" ? ResponseFraming::Body::Chunked
                                    : ResponseFraming::Body::UntilClose;
    const std::u16string size = FindHeaderValue(header, u"content-length:");
    if (!size.empty() && ParseSize(size, length)) return ResponseFraming::Body::Length;
    length = 0;
    return ResponseFraming::Body::UntilClose;
}

bool ResponseFraming::Take(char* buffer, size_t& got, size_t count, Network& network) {
    size_t fresh = got;
    // Steps back 3 bytes in case the blank line was split: with 100 bytes held, the search starts
    // at 97.
    const size_t from = got >= 3 ? got - 3 : 0;
    got += count;
    if (body_ == Body::Unknown) {
        const size_t end = std::string_view(buffer, got).find("\r\n\r\n", from);
        if (end == std::string_view::npos) return true;
        bodyStart_ = end + 4;
        body_ = FramingOf(network.FromAnsi(std::string_view(buffer, end)), length_);
        fresh = bodyStart_;
    }
    if (body_ != Body::Chunked || fresh >= got) return true;
    const int64_t kept = chunks_.Decode(buffer + fresh, got - fresh);
    if (kept < 0) return false;
    // Decoding drops the chunk framing, so the count can shrink and the next read continues right
    // after the kept bytes.
    got = fresh + static_cast<size_t>(kept);
    return true;
}

size_t ResponseFraming::BodyEnd(size_t got) const {
    if (body_ == Body::None) return std::min(got, bodyStart_);
    // Bytes past the stated length are left out: start 200, length 500 and 1000 bytes held give
    // 700.
    if (body_ == Body::Length && got - bodyStart_ > static_cast<uint64_t>(length_))
        return bodyStart_ + static_cast<size_t>(length_);
    return got;
}

bool ResponseFraming::Complete(size_t got) const {
    switch (body_) {
        case Body::None:
            return true;
        case Body::Length:
            return got - bodyStart_ >= static_cast<uint64_t>(length_);
        case Body::Chunked:
            return chunks_.Done();
        // Without a header yet, or with a body ended by the close, only the reader can tell when
        // to stop.
        default:
            return false;
    }
}

}  // namespace qyx
