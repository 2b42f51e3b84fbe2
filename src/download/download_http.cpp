// Range requests, header exchange and response parsing of a segment worker.
#include "download/download_http.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/text.h"
#include "config/usage_record.h"
#include "download/download_event.h"
#include "download/file_names.h"
#include "net/http_framing.h"
#include "net/http_text.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace qyx {

size_t FindHeaderEnd(std::string_view bytes, size_t from) {
    if (from > bytes.size()) return std::string_view::npos;
    return bytes.find("\r\n\r\n", from);
}

std::u16string CDownloadHttp::BuildRequest(bool rangeProbe, std::u16string_view logon) {
    if (referer_.empty()) referer_ = RefererOf(address_);
    std::u16string text;
    text.reserve(256 + path_.size() + referer_.size());
    text += u"GET ";
    text += scheme_ == u"https" ? path_ : connection_.ProxyTarget(host_, port_, path_);
    text += u" HTTP/1.1\r\nAccept: */*\r\nReferer: ";
    text += referer_;
    text += u"\r\nUser-Agent: ";
    text += userAgent_;
    text += u"\r\nHost: ";
    text += host_;
    if (port_ != DefaultPort(scheme_)) text += Format(u":%d", port_);
    if (!logon.empty()) {
        // A logon's legs need the connection kept.
        text += u"\r\nConnection: Keep-Alive\r\nProxy-Authorization: ";
        text += logon;
        text += u"\r\n";
    } else {
        text += u"\r\nConnection: Close\r\n";
        if (scheme_ != u"https") text += connection_.ProxyAuthorizationLine(host_, port_);
    }
    if (rangeProbe) {
        text += u"Range: bytes=0-1\r\n";
    } else {
        int64_t first, end;
        {
            std::lock_guard<std::mutex> lock(countMutex_);
            first = start_ + written_;
            end = length_ > 0 ? start_ + length_ : -1;
            // Bytes written ahead are not asked for again: only the gap before them. Those
            // a takeover moved out of the segment are another's now.
            if (aheadFrom_ >= 0 && end >= 0 && aheadFrom_ >= end) aheadFrom_ = aheadTo_ = -1;
            if (aheadFrom_ > first) end = aheadFrom_;
        }
        std::u16string last;
        if (end > 0) last = Format(u"%I64d", end - 1);
        // The answer is checked against what was asked, not against a segment end that
        // a takeover may move meanwhile.
        requestFirst_ = first;
        requestLast_ = end > 0 ? end - 1 : -1;
        text += Format(u"Range: bytes=%I64d-%s\r\n", first, last);
        // Resuming bytes of an earlier answer: a server whose file changed since then
        // answers with the whole new file (200) instead of splicing its bytes in.
        if (!ifRange_.empty()) text += u"If-Range: " + ifRange_ + u"\r\n";
    }
    text += u"\r\n";
    return text;
}

bool CDownloadHttp::ExchangeHeader(const std::u16string& request, char* body, size_t capacity,
                                   size_t* bodyCount, std::u16string& header) {
    if (bodyCount) *bodyCount = 0;
    header.clear();
    connection_.Close();
    if (!ConnectServer()) return false;
    if (!connection_.SendText(request)) return false;
    std::string raw;
    char chunk[kHeaderChunk + 1];
    for (;;) {
        int n = connection_.Receive(chunk, kHeaderChunk);
        if (n <= 0) return false;
        // Search from three bytes before the new chunk: the blank line may be split.
        size_t from = raw.size() >= 3 ? raw.size() - 3 : 0;
        raw.append(chunk, static_cast<size_t>(n));
        size_t end = FindHeaderEnd(raw, from);
        if (end != std::string::npos) {
            size_t bodyStart = end + 4;
            if (body && bodyCount) {
                size_t take = std::min(capacity, raw.size() - bodyStart);
                std::memcpy(body, raw.data() + bodyStart, take);
                *bodyCount = take;
            }
            header = connection_.network().FromAnsi(std::string_view(raw.data(), end));
            return true;
        }
        if (raw.size() > kMaxHeaderBytes) return false;
    }
}

bool CDownloadHttp::ExchangeRequest(bool rangeProbe, char* body, size_t capacity, size_t* bodyCount,
                                    std::u16string& header, bool& logon) {
    if (!ExchangeHeader(BuildRequest(rangeProbe), body, capacity, bodyCount, header)) return false;
    if (!logon || scheme_ == u"https" || StatusCodeOf(header) != 407) return true;
    std::string answer;
    Network& network = connection_.network();
    if (!connection_.LogonPlainRequest(
            host_, port_, header,
            [&](const std::string& authorization) {
                return network.ToAnsi(BuildRequest(rangeProbe, network.FromAnsi(authorization)));
            },
            {}, answer)) {
        // The 407 stands; Basic may still answer it.
        logon = false;
        return true;
    }
    if (bodyCount) *bodyCount = 0;
    header = network.FromAnsi(std::string_view(answer).substr(0, answer.size() - 4));
    return true;
}

bool CDownloadHttp::FollowRedirect(const std::u16string& header, bool storeFinalAddress) {
    std::u16string location = FindHeaderValue(header, u"location:");
    location = ReplaceAll(location, u"%3A", u":");
    location = ReplaceAll(location, u"%2F", u"/");
    referer_ = RefererOf(address_);
    if (location.find(u"://") != std::u16string::npos) {
        // Once on TLS, never back to plain text.
        const bool wasSecure = scheme_ == u"https";
        if (!SetUrl(location) || (wasSecure && scheme_ != u"https")) return false;
        if (storeFinalAddress) finalAddress_ = address_;
        return true;
    }
    std::replace(location.begin(), location.end(), u'\\', u'/');
    if (!location.empty() && location[0] == u'/') {
        path_ = location;
        return true;
    }
    return SetUrl(JoinRelativeLocation(address_, location));
}

bool CDownloadHttp::ParseFullResponse(const std::u16string& header, bool& redirect) {
    redirect = false;
    responseEnd_ = -1;
    skipBytes_ = 0;
    lateFrom_ = -1;
    int status = StatusCodeOf(header);
    if (status >= 300 && status <= 399) {
        redirect = true;
        return FollowRedirect(header, true);
    }
    // The proxy wants credentials: the same request again with a new answer, if any.
    if (status == 407 && scheme_ != u"https" &&
        connection_.AnswerProxyChallenge(host_, port_, header)) {
        redirect = true;
        return true;
    }
    if (status < 200 || status > 299) return false;
    int64_t framedLength = 0;
    chunked_ = FramingOf(header, framedLength) == ResponseFraming::Body::Chunked;
    chunks_ = ChunkedDecoder{};
    std::u16string type = AsciiLower(FindHeaderValue(header, u"content-type:"));
    if (type.find(u"error") != std::u16string::npos) return false;
    const std::u16string rangeText = FindHeaderValue(header, u"content-range:");
    ContentRange range;
    if (index_ < 0) {
        // For a 206 the file's size is the total after "/": a server that caps its
        // answers sends fewer bytes than the file has, and Content-Length counts only
        // those.
        int64_t length = 0;
        if (status == 206 && !rangeText.empty()) {
            if (!ParseContentRange(rangeText, range) || range.first != 0) return false;
            length = range.total > 0 ? range.total : 0;
        } else if (chunked_ || !ParseSize(FindHeaderValue(header, u"content-length:"), length)) {
            // A chunked answer's length (if any is given) is no size of the file.
            length = 0;
        }
        contentLength_ = length;
        validator_ = ValidatorOf(header);
        // "packagesize" is the task list's to write (under its lock, from the size event
        // below): a probe of the main product's file must not overwrite the product's.
        if (OwnerActive() && observer_) {
            // The name the destination gets (MakeDestinationPath): the task list hands
            // this one on to the installer.
            std::u16string name =
                PlainFileName(SanitizePathPart(DerivedFileName(path_, files_), PathPartMode::Name));
            auto* copy = new (std::nothrow) char16_t[name.size() + 1];
            if (copy) {
                std::copy(name.begin(), name.end(), copy);
                copy[name.size()] = 0;
                Post(EventFileName, reinterpret_cast<intptr_t>(copy), false);
            }
            if (auto* size = new (std::nothrow) SizeRecord{contentLength_.load()})
                Post(EventFileSize, reinterpret_cast<intptr_t>(size), false);
        }
    } else if (status == 206) {
        // The answer must be of the file the probe learnt (its size). Its bytes are placed
        // by what Content-Range says: those before the request's first byte are skipped,
        // those past the segment's end are not taken (TryEnd). One that starts later,
        // inside what was asked, is written ahead and the gap before it stays owed (one
        // such range at a time); one that ends earlier holds nothing of use.
        int64_t total = owner_ ? owner_->GetTotalSize() : -1;
        if (total <= 0) total = ContentLength();
        if (!ParseContentRange(rangeText, range)) return false;
        if (total > 0 && range.total != total) return false;
        if (range.last < requestFirst_) return false;
        if (range.first > requestFirst_) {
            std::lock_guard<std::mutex> lock(countMutex_);
            const int64_t end = requestLast_ >= 0 ? requestLast_ : start_ + length_ - 1;
            if (range.first > end || aheadFrom_ >= 0) return false;
            lateFrom_ = range.first;
        } else {
            skipBytes_ = requestFirst_ - range.first;
        }
        responseEnd_ = range.last + 1 - start_;
    } else if (!ifRange_.empty()) {
        // A full answer to a range with If-Range: the file is no longer the one whose
        // bytes are on disk.
        if (owner_) owner_->NoteFileChanged();
        return false;
    } else if (start_ + Written() > 0) {
        // The server sent the whole file for a range that does not start at byte 0:
        // writing it here would put the file's first bytes at this segment's place.
        if (owner_) owner_->NoteRangeIgnored();
        return false;
    }
    rangeFlag_ = status == 206;
    return true;
}

std::u16string ValidatorOf(std::u16string_view header) {
    // A weak tag cannot ask for a range (If-Range needs a strong one).
    std::u16string tag = FindHeaderValue(header, u"etag:");
    if (!tag.empty() && !tag.starts_with(u"W/") && !tag.starts_with(u"w/")) return u"ETag: " + tag;
    std::u16string date = FindHeaderValue(header, u"last-modified:");
    if (!date.empty()) return u"Last-Modified: " + date;
    return {};
}

std::u16string ValidatorValue(std::u16string_view validator) {
    size_t colon = validator.find(u": ");
    return colon == std::u16string_view::npos ? std::u16string()
                                              : std::u16string(validator.substr(colon + 2));
}

bool CDownloadHttp::ParseRangeProbeResponse(const std::u16string& header, bool& redirect) {
    redirect = false;
    int status = StatusCodeOf(header);
    if (status >= 300 && status <= 399) {
        redirect = true;
        return FollowRedirect(header, false);
    }
    if (status < 200 || status > 299) return false;
    rangeFlag_ = status == 206;
    return true;
}

bool CDownloadHttp::RequestWithRedirects(char* body, size_t capacity, size_t* bodyCount) {
    bool logon = true;
    for (int redirects = 0;; ++redirects) {
        if (stop_.IsSet()) return false;
        if (redirects > kMaxRedirects) {
            redirectLoop_.store(true);
            return false;
        }
        std::u16string header;
        if (!ExchangeRequest(false, body, capacity, bodyCount, header, logon)) return false;
        bool redirect = false;
        if (!ParseFullResponse(header, redirect)) return false;
        if (!redirect) return true;
    }
}

bool CDownloadHttp::Probe() {
    redirectLoop_.store(false);
    if (!RequestWithRedirects(nullptr, 0, nullptr)) return false;
    if (!rangeFlag_) {
        bool logon = true;
        for (int redirects = 0; redirects <= kMaxRedirects && !stop_.IsSet(); ++redirects) {
            std::u16string header;
            if (!ExchangeRequest(true, nullptr, 0, nullptr, header, logon)) break;
            bool redirect = false;
            if (!ParseRangeProbeResponse(header, redirect) || !redirect) break;
        }
    }
    return true;
}

bool CDownloadHttp::ReceiveMore(char* buffer, size_t capacity, size_t& count) {
    count = 0;
    if (stop_.IsSet() || (chunked_ && chunks_.Done())) return false;
    const int got = connection_.Receive(buffer, static_cast<int>(capacity));
    if (got <= 0) return false;
    count = static_cast<size_t>(got);
    if (chunked_) {
        const int64_t kept = chunks_.Decode(buffer, count);
        if (kept < 0) return false;
        count = static_cast<size_t>(kept);
    }
    return true;
}

bool CDownloadHttp::RunSegment() {
    int64_t length = Length();
    if (length >= 0 && Written() >= length) return true;
    // The exchange makes its own connection, so only the file part of the base step
    // is needed here.
    if (!OpenAtWritePosition()) return false;
    char first[kBodyCapacity];
    size_t count = 0;
    if (!RequestWithRedirects(first, sizeof first, &count)) return false;
    if (chunked_ && count > 0) {
        const int64_t kept = chunks_.Decode(first, count);
        if (kept < 0) return false;
        count = static_cast<size_t>(kept);
    }
    // The front of an answer that began before the byte asked for is dropped.
    const char* data = first;
    while (skipBytes_ > 0) {
        if (count == 0) {
            if (!ReceiveMore(first, sizeof first, count)) return false;
            data = first;
            continue;
        }
        const size_t drop = static_cast<size_t>(std::min<int64_t>(skipBytes_, count));
        data += drop;
        count -= drop;
        skipBytes_ -= static_cast<int64_t>(drop);
    }
    if (racing_) {
        // A racer's first body bytes decide the race: it receives them, then asks.
        while (count == 0) {
            if (!ReceiveMore(first, sizeof first, count)) return false;
            data = first;
        }
        racing_ = false;
        if (!owner_ || !owner_->ClaimRace(index_)) {
            // Lost: the other worker's bytes came first. This one owes nothing now.
            YieldFrom(start_);
            return Written() >= Length();
        }
    }
    if (lateFrom_ >= 0) return ReceiveAhead(count > 0 ? data : nullptr, count, lateFrom_);
    return ReceiveBody(count > 0 ? data : nullptr, count);
}

bool CDownloadHttp::ReceiveAhead(const char* data, size_t count, int64_t from) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFlushBytes + kReceiveBytes]);
    if (!buffer || !file_) return false;
    {
        std::lock_guard<std::mutex> lock(countMutex_);
        aheadFrom_ = aheadTo_ = from;
        aheadActive_ = true;
    }
    // Where the segment (as it is now) and the answer end, as a file offset.
    auto end = [this] {
        std::lock_guard<std::mutex> lock(countMutex_);
        int64_t e = start_ + length_;
        if (responseEnd_ >= 0) e = std::min(e, start_ + responseEnd_);
        return e;
    };
    int64_t at = from;  // where the held bytes go
    size_t held = 0;
    auto take = [&](const char* bytes, size_t n) {
        const int64_t room = end() - at - static_cast<int64_t>(held);
        n = static_cast<size_t>(std::clamp<int64_t>(static_cast<int64_t>(n), 0, room));
        if (bytes != buffer.get() + held) std::memcpy(buffer.get() + held, bytes, n);
        held += n;
        arrived_ += static_cast<int64_t>(n);
    };
    auto flush = [&] {
        // A takeover may have moved the end back meanwhile: what lies past it is another's.
        held = static_cast<size_t>(std::clamp<int64_t>(end() - at, 0, static_cast<int64_t>(held)));
        if (held > 0 && !file_->WriteAt(at, buffer.get(), held)) {
            writeFailed_.store(true);
            return false;
        }
        at += static_cast<int64_t>(held);
        held = 0;
        std::lock_guard<std::mutex> lock(countMutex_);
        aheadTo_ = at;
        return true;
    };
    if (data && count > 0) take(data, std::min<size_t>(count, kFlushBytes));
    if (transferCounts_) transferCounts_->Add(connection_.GetAddressText());
    // The throughput rule of the receive loop holds here too.
    int64_t windowStart = clock_(), windowBytes = 0;
    bool ok = true;
    while (at + static_cast<int64_t>(held) < end() && !stop_.IsSet()) {
        if (held >= kFlushBytes && !(ok = flush())) break;
        const int64_t room = end() - at - static_cast<int64_t>(held);
        size_t got = 0;
        if (!ReceiveMore(buffer.get() + held,
                         static_cast<size_t>(std::min<int64_t>(kReceiveBytes, room)), got))
            break;
        take(buffer.get() + held, got);
        windowBytes += static_cast<int64_t>(got);
        const int64_t now = clock_();
        if (now - windowStart > kRateWindowSeconds) {
            if (windowBytes / (now - windowStart) < kMinBytesPerSecond) break;
            windowStart = now;
            windowBytes = 0;
        }
    }
    if (ok) ok = flush();
    std::lock_guard<std::mutex> lock(countMutex_);
    aheadActive_ = false;
    // Nothing came: nothing lies ahead.
    if (aheadTo_ <= aheadFrom_) aheadFrom_ = aheadTo_ = -1;
    return false;
}

}  // namespace qyx
