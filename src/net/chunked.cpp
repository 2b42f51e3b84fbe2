// The chunked decoder's state machine.
#include "net/chunked.h"

#include <cstring>

namespace qyx {

namespace {

// Walks the framing byte by byte, moves chunk data in blocks and so packs the body at the front of
// the caller's buffer. The state, the rest of the chunk and the line length are members, so input
// may stop anywhere and the next call continues there. A size line leads to data or, at length
// zero, to the trailer section; the line end after the data leads back to a size line.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ChunkedDecoder::EndSizeLine() {
    lineBytes_ = 0;
    sawDigit_ = false;
    if (chunkLeft_ > kMaxChunkBytes) return false;
    state_ = chunkLeft_ == 0 ? State::Trailer : State::Data;
    return true;
}

int64_t ChunkedDecoder::Decode(char* bytes, size_t count) {
    if (state_ == State::Failed) return -1;
    size_t out = 0;
    size_t i = 0;
    while (i < count && state_ != State::Done) {
        if (state_ == State::Data) {
            size_t take = count - i;
            // Comparing before the cast keeps a chunk length above 32 bits from being cut where
            // size_t is smaller.
            if (take > chunkLeft_) take = static_cast<size_t>(chunkLeft_);
            // The ranges may overlap, hence memmove. For "5\r\nhello" in one call, the five bytes
            // move from offset 3 to 0.
            if (out != i) std::memmove(bytes + out, bytes + i, take);
            out += take;
            i += take;
            chunkLeft_ -= take;
            if (chunkLeft_ == 0) state_ = State::DataCr;
            continue;
        }
        const char c = bytes[i++];
        if (++lineBytes_ > kMaxLineBytes) return Fail();
        switch (state_) {
            case State::Size: {
                const int digit = HexValue(c);
                if (digit >= 0) {
                    // Checked before multiplying, so the value stays at most 2^48 + 15 and cannot
                    // overflow; EndSizeLine refuses what is still above the limit. "1a" gives 1,
                    // then 1 * 16 + 10 = 26.
                    if (chunkLeft_ > (kMaxChunkBytes >> 4)) return Fail();
                    chunkLeft_ = chunkLeft_ * 16 + static_cast<uint64_t>(digit);
                    sawDigit_ = true;
                } else if (!sawDigit_) {
                    return Fail();
                } else if (c == ';' || c == ' ' || c == '\t') {
                    state_ = State::Extension;
                } else if (c == '\r') {
                    state_ = State::SizeEnd;
                } else if (c == '\n') {
                    if (!EndSizeLine()) return Fail();
                } else {
                    return Fail();
                }
                break;
            }
            case State::Extension:
                if (c == '\r') state_ = State::SizeEnd;
                if (c == '\n' && !EndSizeLine()) return Fail();
                break;
            case State::SizeEnd:
                if (c != '\n' || !EndSizeLine()) return Fail();
                break;
            case State::DataCr:
                // A bare LF is accepted as the line end after the data.
                if (c == '\n') {
                    lineBytes_ = 0;
                    state_ = State::Size;
                } else if (c == '\r') {
                    state_ = State::DataLf;
                } else {
                    return Fail();
                }
                break;
            case State::DataLf:
                if (c != '\n') return Fail();
                lineBytes_ = 0;
                state_ = State::Size;
                break;
            case State::Trailer:
                // The first byte of a trailer line; an empty line ends the coding.
                if (c == '\r') {
                    state_ = State::TrailerEnd;
                } else if (c == '\n') {
                    state_ = State::Done;
                } else {
                    state_ = State::TrailerEnd;
                    lineBytes_ = 1;
                    trailerLine_ = true;
                }
                break;
            case State::TrailerEnd:
                if (c == '\n') {
                    state_ = trailerLine_ ? State::Trailer : State::Done;
                    trailerLine_ = false;
                    lineBytes_ = 0;
                } else if (c != '\r') {
                    trailerLine_ = true;
                }
                break;
            default:
                return Fail();
        }
    }
    // Zero may just mean that this piece held framing only; Done() tells whether the body has
    // ended.
    return static_cast<int64_t>(out);
}

}  // namespace qyx
