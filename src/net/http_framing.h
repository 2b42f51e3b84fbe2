// How the body of one HTTP/1.1 response ends, learnt from its header: no body (1xx, 204,
// 304), a Content-Length, the chunked coding, or the close of the connection. The
// simple client feeds it what it receives into one buffer; chunked bodies are decoded
// there in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/chunked.h"

namespace qyx {

class Network;

class ResponseFraming {
  public:
    enum class Body { Unknown, None, Length, Chunked, UntilClose };

    // `count` new bytes have just been received at buffer + got; `got` becomes the end
    // of the header and the body bytes (decoded) so far. False on broken framing.
    bool Take(char* buffer, size_t& got, size_t count, Network& network);

    bool HeaderSeen() const { return body_ != Body::Unknown; }
    size_t BodyStart() const { return bodyStart_; }
    Body Kind() const { return body_; }
    // The end of the body among `got` bytes (a length's bytes, not what came after).
    size_t BodyEnd(size_t got) const;
    // The whole answer is in: nothing more to read.
    bool Complete(size_t got) const;
    // A close of the connection ends the answer well (no header yet counts too: the
    // client takes what came as it is).
    bool EndsAtClose() const { return body_ == Body::Unknown || body_ == Body::UntilClose; }

  private:
    Body body_ = Body::Unknown;
    size_t bodyStart_ = 0;
    int64_t length_ = 0;
    ChunkedDecoder chunks_;
};

// The body framing a response header announces (status line included).
ResponseFraming::Body FramingOf(std::u16string_view header, int64_t& length);

}  // namespace qyx
