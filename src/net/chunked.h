// Decoder of the HTTP/1.1 chunked transfer coding: hex size lines (extensions
// ignored), the data, the CR LF after it, and the trailer section after the last
// chunk. It works in place and in pieces of any size, so a receive buffer can be decoded
// where it lies and a size line or CR LF may be split between receives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qyx {

class ChunkedDecoder {
  public:
    // A size line (with its extensions) or a trailer line longer than this is refused.
    static constexpr size_t kMaxLineBytes = 4096;
    // A chunk larger than this is refused (no file of ours comes near).
    static constexpr uint64_t kMaxChunkBytes = uint64_t{1} << 48;

    // Decodes `count` bytes at `bytes`: the body bytes among them are moved to the front
    // and their number returned. Bytes after the end of the coding are not looked at
    // (Done). -1 once the framing is broken; every later call fails too.
    int64_t Decode(char* bytes, size_t count);

    // The last chunk and the trailer section have been read.
    bool Done() const { return state_ == State::Done; }
    bool Failed() const { return state_ == State::Failed; }

  private:
    enum class State {
        Size,
        Extension,
        SizeEnd,
        Data,
        DataCr,
        DataLf,
        Trailer,
        TrailerEnd,
        Done,
        Failed
    };

    bool EndSizeLine();
    int64_t Fail() {
        state_ = State::Failed;
        return -1;
    }

    State state_ = State::Size;
    uint64_t chunkLeft_ = 0;
    size_t lineBytes_ = 0;
    bool sawDigit_ = false;
    bool trailerLine_ = false;  // the trailer line being read holds more than CR LF
};

}  // namespace qyx
