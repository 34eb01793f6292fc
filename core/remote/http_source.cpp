// The HTTP(S) source through libcurl, loaded the first time an address is
// opened: a copy between two files never pays for it.
#define CURL_DISABLE_TYPECHECK
#include "remote/http_source.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "os/posix/library_calls.h"
#include "remote/address.h"

namespace sliverton {

namespace {

#define SLIVERTON_CURL_CALLS(X) \
    X(global_init)              \
    X(easy_init)                \
    X(easy_setopt)              \
    X(easy_perform)             \
    X(easy_getinfo)             \
    X(easy_cleanup)             \
    X(easy_strerror)            \
    X(slist_append)             \
    X(slist_free_all)

struct CurlApi {
#define SLIVERTON_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    SLIVERTON_CURL_CALLS(SLIVERTON_CURL_MEMBER)
#undef SLIVERTON_CURL_MEMBER
};

// Loaded once and kept: the reading threads use it until the process ends.
const CurlApi* Api() {
    static const std::optional<CurlApi> api = []() -> std::optional<CurlApi> {
        CurlApi a;
#define SLIVERTON_CURL_CALL(name) LibraryCall("curl_" #name, a.name),
        if (!LoadLibraryCalls("libcurl.so.4", {SLIVERTON_CURL_CALLS(SLIVERTON_CURL_CALL)}))
            return std::nullopt;
#undef SLIVERTON_CURL_CALL
        if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::nullopt;
        return a;
    }();
    return api ? &*api : nullptr;
}

// What one ranged GET asks for piece by piece: large enough that a round
// trip per piece vanishes next to the bytes, and how far the reader may run
// ahead of the copy.
constexpr std::int64_t kPiece = 16 << 20;
constexpr std::size_t kAhead = 32 << 20;
constexpr int kAttempts = 6;  // the first request and five retries

constexpr std::int64_t kUnknown = -1;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A run of decimal digits as a count that fits a signed 64-bit offset.
std::optional<std::int64_t> Count(const std::string& s) {
    if (s.empty() || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// "bytes FIRST-LAST/TOTAL" (TOTAL may be "*"), or "bytes */TOTAL" for a 416.
struct ContentRange {
    std::int64_t first = kUnknown;
    std::int64_t last = kUnknown;
    std::int64_t total = kUnknown;
};

// False when the header is not one of those, or its numbers don't hold together.
bool ParseContentRange(const std::string& value, ContentRange& r) {
    r = ContentRange{};
    if (Lower(value.substr(0, 6)) != "bytes ") return false;
    const std::string rest = value.substr(6);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return false;
    const std::string span = rest.substr(0, slash);
    const std::string total = rest.substr(slash + 1);
    if (total != "*") {
        const auto t = Count(total);
        if (!t) return false;
        r.total = *t;
    }
    if (span == "*") return true;
    const std::size_t dash = span.find('-');
    if (dash == std::string::npos) return false;
    const auto first = Count(span.substr(0, dash));
    const auto last = Count(span.substr(dash + 1));
    if (!first || !last || *first > *last || (r.total != kUnknown && *last >= r.total)) return false;
    r.first = *first;
    r.last = *last;
    return true;
}

// The headers of the last answer (a redirect's are dropped at the next status line).
struct Answer {
    long status = 0;
    std::string contentRange;
    std::string etag;
    std::string lastModified;
    std::string contentEncoding;
    bool hasContentRange = false;
};

// The version an answer names: its strong ETag, else its Last-Modified
// (If-Range needs a strong validator; a weak ETag is no use there).
std::string VersionOf(const Answer& a) {
    if (!a.etag.empty() && a.etag.rfind("W/", 0) != 0) return a.etag;
    return a.lastModified;
}

std::string Trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// "HTTP/1.1 206 Partial Content": a new answer begins (after a redirect's).
void StartAnswer(const std::string& line, Answer& a) {
    a = Answer{};
    const std::size_t sp = line.find(' ');
    if (sp == std::string::npos || line.size() < sp + 4) return;
    if (const auto code = Count(line.substr(sp + 1, 3))) a.status = static_cast<long>(*code);
}

void TakeHeader(const std::string& name, const std::string& value, Answer& a) {
    if (name == "content-range") {
        a.contentRange = value;
        a.hasContentRange = true;
    } else if (name == "etag") {
        a.etag = value;
    } else if (name == "last-modified") {
        a.lastModified = value;
    } else if (name == "content-encoding") {
        a.contentEncoding = Lower(value);
    }
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& a = *static_cast<Answer*>(user);
    const std::size_t n = size * count;
    const std::string line = Trimmed(std::string(data, n));
    const std::size_t colon = line.find(':');
    if (line.rfind("HTTP/", 0) == 0) {
        StartAnswer(line, a);
    } else if (colon != std::string::npos) {
        TakeHeader(Lower(line.substr(0, colon)), Trimmed(line.substr(colon + 1)), a);
    }
    return n;
}

bool Transient(CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_SSL_CONNECT_ERROR:
            return true;
        default:
            return false;
    }
}

bool TransientStatus(long status) { return status >= 500 || status == 408 || status == 429; }

// One easy handle, set up once: only http and https, also where a redirect
// leads, and never from https down to http; certificates checked (against
// CURL_CA_BUNDLE where the environment names one); the proxy variables are
// libcurl's own.
class Handle {
public:
    Handle(const CurlApi& api, const std::string& address) : api_(api), handle_(api.easy_init()) {
        if (!handle_) return;
        const bool secure = Lower(address.substr(0, 8)) == "https://";
        api_.easy_setopt(handle_, CURLOPT_URL, address.c_str());
        api_.easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
        api_.easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        api_.easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
        api_.easy_setopt(handle_, CURLOPT_MAXREDIRS, 10L);
        api_.easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        api_.easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, 30L);
        // A stall of a minute is a time-out, retried from the last byte.
        api_.easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        api_.easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, 60L);
        api_.easy_setopt(handle_, CURLOPT_TCP_KEEPALIVE, 1L);
        api_.easy_setopt(handle_, CURLOPT_BUFFERSIZE, 512L << 10);
        api_.easy_setopt(handle_, CURLOPT_USERAGENT, "sliverton");
        api_.easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
        api_.easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &OnHeader);
        api_.easy_setopt(handle_, CURLOPT_HEADERDATA, &answer_);
        if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca && *ca)
            api_.easy_setopt(handle_, CURLOPT_CAINFO, ca);
    }
    ~Handle() {
        if (headers_) api_.slist_free_all(headers_);
        if (handle_) api_.easy_cleanup(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool Valid() const { return handle_ != nullptr; }

    // Asks for [from, to) (to kUnknown: to the end; from 0 and to kUnknown:
    // no Range at all), only if the object is still `version` where one is given.
    CURLcode Get(std::int64_t from, std::int64_t to, const std::string& version, curl_write_callback write,
                 curl_xferinfo_callback progress, void* user) {
        answer_ = Answer{};
        error_[0] = '\0';
        std::string range;
        if (from > 0 || to != kUnknown)
            range = std::to_string(from) + "-" + (to == kUnknown ? std::string() : std::to_string(to - 1));
        api_.easy_setopt(handle_, CURLOPT_RANGE, range.empty() ? nullptr : range.c_str());
        if (headers_) api_.slist_free_all(headers_);
        headers_ = nullptr;
        if (!version.empty() && !range.empty())
            headers_ = api_.slist_append(nullptr, ("If-Range: " + version).c_str());
        api_.easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        api_.easy_setopt(handle_, CURLOPT_WRITEFUNCTION, write);
        api_.easy_setopt(handle_, CURLOPT_WRITEDATA, user);
        api_.easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, progress);
        api_.easy_setopt(handle_, CURLOPT_XFERINFODATA, user);
        api_.easy_setopt(handle_, CURLOPT_NOPROGRESS, progress ? 0L : 1L);
        return api_.easy_perform(handle_);
    }

    const Answer& Last() const { return answer_; }

    std::int64_t ContentLength() const {
        curl_off_t length = -1;
        if (api_.easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            return kUnknown;
        return length < 0 ? kUnknown : static_cast<std::int64_t>(length);
    }

    // The network's fault in words.
    std::string Why(CURLcode rc) const {
        if (rc == CURLE_UNSUPPORTED_PROTOCOL)
            return "refused: only http:// and https:// addresses are read, also where a redirect leads, and "
                   "a "
                   "secure one is never followed to http://";
        if (rc == CURLE_TOO_MANY_REDIRECTS) return "more than 10 redirects (a loop?)";
        return error_[0] != '\0' ? error_ : api_.easy_strerror(rc);
    }

private:
    const CurlApi& api_;
    CURL* handle_;
    curl_slist* headers_ = nullptr;
    Answer answer_;
    char error_[CURL_ERROR_SIZE] = {};
};

// What the first answer told of the object.
struct Object {
    std::int64_t size = kUnknown;
    std::string version;  // for If-Range; empty when the server names none
    std::string etag;
    std::string lastModified;
    bool rangesIgnored = false;  // it answered the first ranged GET with the whole file
};

std::size_t DropBody(char*, std::size_t, std::size_t, void*) { return 0; }

class HttpSource final : public File {
public:
    HttpSource(std::string address, SourceMessage say, Object object, std::unique_ptr<Handle> handle)
        : address_(std::move(address)),
          name_(ShownName(address_)),
          say_(std::move(say)),
          object_(std::move(object)),
          handle_(std::move(handle)) {}
    ~HttpSource() override { StopReader(); }
    HttpSource(const HttpSource&) = delete;
    HttpSource& operator=(const HttpSource&) = delete;

    void Seek(std::int64_t offset) override {
        if (offset < 0) throw IoError("Cannot position in " + name_ + ": a negative offset");
        if (offset == pos_) return;
        StopReader();
        pos_ = offset;
    }

    void Expect(std::int64_t end) override {
        if (end == end_) return;
        StopReader();
        end_ = end;
    }

    bool Read(void* buffer, std::size_t count, std::size_t& got) override {
        got = 0;
        if (count == 0) return true;
        if (failed_) return false;
        if (!reader_.joinable()) StartReader();
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !chunks_.empty() || finished_; });
        got = TakeQueued(static_cast<char*>(buffer), count);
        if (got > 0) return true;
        // The reader is done and everything it fetched was handed out.
        if (changed_) throw SourceChangedError(name_ + " changed during the copy");
        if (!failure_.empty()) {
            const std::string why = failure_;
            lock.unlock();
            return Failed(why);
        }
        // Stopped at the expected end, but asked for more: go on to the object's.
        if (end_ != kUnknown && pos_ >= end_ && (object_.size == kUnknown || pos_ < object_.size)) {
            lock.unlock();
            StopReader();
            end_ = kUnknown;
            return Read(buffer, count, got);
        }
        return true;
    }

    std::size_t Write(const void*, std::size_t) override {
        throw WriteError("Cannot write to " + name_ + ": an address is read-only", 0);
    }

    void Close() override { StopReader(); }
    const std::string& Name() const override { return name_; }

    // As the first answer gave it.
    std::optional<std::int64_t> Size() override {
        if (object_.size == kUnknown) return std::nullopt;
        return object_.size;
    }

private:
    // Hands out what the reader queued, up to `count` bytes; under the lock.
    std::size_t TakeQueued(char* out, std::size_t count) {
        std::size_t got = 0;
        while (got < count && !chunks_.empty()) {
            std::string& front = chunks_.front();
            const std::size_t n = std::min(count - got, front.size() - frontUsed_);
            std::memcpy(out + got, front.data() + frontUsed_, n);
            got += n;
            frontUsed_ += n;
            if (frontUsed_ == front.size()) {
                chunks_.pop_front();
                frontUsed_ = 0;
            }
        }
        queued_ -= got;
        pos_ += static_cast<std::int64_t>(got);
        if (got > 0) space_.notify_one();
        return got;
    }

    bool Failed(const std::string& why) {
        failed_ = true;
        if (say_) say_(why);
        return false;
    }

    // Where the reader stops: the expected end or the object's, whichever comes first.
    std::int64_t Limit() const {
        if (end_ == kUnknown) return object_.size;
        if (object_.size == kUnknown) return end_;
        return std::min(end_, object_.size);
    }

    void StartReader() {
        chunks_.clear();
        frontUsed_ = 0;
        queued_ = 0;
        finished_ = false;
        stop_ = false;
        changed_ = false;
        failure_.clear();
        failed_ = false;
        reader_ = std::thread([this, from = pos_, limit = Limit()] { Fetch(from, limit); });
    }

    void StopReader() {
        if (!reader_.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        space_.notify_all();
        reader_.join();
        chunks_.clear();
        frontUsed_ = 0;
        queued_ = 0;
        failed_ = false;
    }

    // What one request ended in.
    enum class Verdict { Good, End, Transient, Changed, Fatal };

    // The state of one request, for the callbacks.
    struct Request {
        HttpSource* self = nullptr;
        std::int64_t from = 0;       // the first byte asked for
        std::int64_t to = kUnknown;  // one past the last, kUnknown: to the end
        std::int64_t next = 0;       // the next byte wanted
        std::int64_t skip = 0;       // bytes of a whole-file answer before the one wanted
        bool stream = false;         // the whole file, no Range
        bool checked = false;
        Verdict verdict = Verdict::Good;
        std::string why;
        bool reachedLimit = false;
        std::int64_t received = 0;
    };

    // Judges the answer's headers before a byte of its body is taken.
    static void Decide(Request& r, Verdict v, std::string why = {}) {
        r.verdict = v;
        r.why = std::move(why);
    }

    // Another ETag, or another Last-Modified where the object had no ETag.
    bool OtherVersion(const Answer& a) const {
        if (!object_.etag.empty()) return !a.etag.empty() && a.etag != object_.etag;
        return !object_.lastModified.empty() && !a.lastModified.empty() &&
               a.lastModified != object_.lastModified;
    }

    // Judges the answer's headers before a byte of its body is taken.
    void Check(Request& r) {
        r.checked = true;
        const Answer& a = handle_->Last();
        if (TransientStatus(a.status))
            return Decide(r, Verdict::Transient, name_ + ": HTTP " + std::to_string(a.status));
        if (!a.contentEncoding.empty() && a.contentEncoding != "identity")
            return Decide(
                r, Verdict::Fatal,
                name_ + ": the server sent the file encoded (" + a.contentEncoding + "), not its bytes");
        if (a.status == 412 || ((a.status == 200 || a.status == 206) && OtherVersion(a)))
            return Decide(r, Verdict::Changed);
        if (r.stream) return CheckWhole(r, a);
        CheckRange(r, a);
    }

    // The whole file, asked for without a range.
    void CheckWhole(Request& r, const Answer& a) {
        if (a.status != 200) return Decide(r, Verdict::Fatal, name_ + ": HTTP " + std::to_string(a.status));
        const std::int64_t length = handle_->ContentLength();
        if (object_.size != kUnknown && length != kUnknown && length != object_.size)
            Decide(r, Verdict::Changed);
    }

    void CheckRange(Request& r, const Answer& a) {
        // If-Range not matched: the server sends the object as it is now.
        if (a.status == 200)
            return Decide(
                r, object_.version.empty() ? Verdict::Fatal : Verdict::Changed,
                name_ + ": the server answered a request for a range with the whole file (HTTP 200)");
        if (a.status == 416 && object_.size == kUnknown) return Decide(r, Verdict::End);
        if (a.status != 206) return Decide(r, Verdict::Fatal, name_ + ": HTTP " + std::to_string(a.status));
        CheckContentRange(r, a);
    }

    // A 206 must name exactly the bytes asked for, of the object as first seen.
    void CheckContentRange(Request& r, const Answer& a) {
        ContentRange cr;
        const bool parsed = a.hasContentRange && ParseContentRange(a.contentRange, cr);
        const std::string asked = "bytes " + std::to_string(r.from) + "-" +
                                  (r.to == kUnknown ? std::string() : std::to_string(r.to - 1));
        const std::string wrong =
            name_ + ": asked for " + asked + ", the server answered " +
            (a.hasContentRange ? "\"" + a.contentRange + "\"" : "with no Content-Range");
        if (!parsed || cr.first != r.from) return Decide(r, Verdict::Fatal, wrong);
        if (object_.size != kUnknown && cr.total != object_.size) return Decide(r, Verdict::Changed);
        if (r.to == kUnknown || cr.last == r.to - 1) return;
        // Only an object of unknown size may end inside the piece.
        if (object_.size == kUnknown && cr.last < r.to - 1) {
            r.to = cr.last + 1;
            return;
        }
        Decide(r, Verdict::Fatal, wrong);
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto& r = *static_cast<Request*>(user);
        HttpSource& s = *r.self;
        const std::size_t n = size * count;
        if (!r.checked) s.Check(r);
        if (r.verdict != Verdict::Good) return 0;
        std::size_t at = 0;
        if (r.skip > 0) {
            const auto drop =
                static_cast<std::size_t>(std::min<std::int64_t>(r.skip, static_cast<std::int64_t>(n)));
            r.skip -= static_cast<std::int64_t>(drop);
            at = drop;
        }
        std::size_t take = n - at;
        if (r.to != kUnknown) {
            const std::int64_t left = r.to - r.next;
            if (static_cast<std::int64_t>(take) > left)
                take = static_cast<std::size_t>(std::max<std::int64_t>(0, left));
        }
        if (take > 0) {
            std::unique_lock<std::mutex> lock(s.m_);
            s.space_.wait(lock, [&] { return s.stop_ || s.queued_ < kAhead; });
            if (s.stop_) return 0;
            s.chunks_.emplace_back(data + at, take);
            s.queued_ += take;
            s.cv_.notify_one();
        }
        r.next += static_cast<std::int64_t>(take);
        r.received += static_cast<std::int64_t>(take);
        if (r.to != kUnknown && r.next >= r.to && r.stream) {
            r.reachedLimit = true;
            return 0;  // the rest of the whole file is not wanted
        }
        return n;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& r = *static_cast<Request*>(user);
        const std::lock_guard<std::mutex> lock(r.self->m_);
        return r.self->stop_ ? 1 : 0;
    }

    bool Stopping() {
        const std::lock_guard<std::mutex> lock(m_);
        return stop_;
    }

    // Waits before a retry; false when the reader is stopped meanwhile.
    bool BackOff(int attempt) {
        std::unique_lock<std::mutex> lock(m_);
        const auto wait = std::chrono::milliseconds(100) * (1 << std::min(attempt, 5));
        return !space_.wait_for(lock, wait, [&] { return stop_; });
    }

    void Finish(Verdict v, const std::string& why) {
        const std::lock_guard<std::mutex> lock(m_);
        finished_ = true;
        changed_ = v == Verdict::Changed;
        if (v == Verdict::Fatal || v == Verdict::Transient) failure_ = why;
        cv_.notify_all();
    }

    // The next piece from `next` on: a range up to `limit` at most a piece
    // long, or the whole file from its start where ranges are ignored.
    Request Piece(std::int64_t next, std::int64_t limit) {
        Request r;
        r.self = this;
        r.from = next;
        r.next = next;
        r.stream = object_.rangesIgnored;
        if (r.stream) {
            r.from = 0;
            r.skip = next;
            r.to = limit;
        } else {
            r.to = limit == kUnknown ? next + kPiece : std::min(limit, next + kPiece);
        }
        return r;
    }

    // What a request that returned `rc` came to, beyond what its headers said.
    Verdict Outcome(const Request& r, CURLcode rc, std::string& why) {
        why = r.why;
        if (r.verdict != Verdict::Good || r.reachedLimit) return r.verdict;
        if (rc != CURLE_OK) {
            why = name_ + ": " + handle_->Why(rc);
            return Transient(rc) ? Verdict::Transient : Verdict::Fatal;
        }
        if (r.to == kUnknown || r.next >= r.to) return Verdict::Good;
        if (r.stream && object_.size == kUnknown) return Verdict::End;  // the whole file, at its end
        why = name_ + ": the answer ended after " + std::to_string(r.next - r.from) + " of " +
              std::to_string(r.to - r.from) + " bytes";
        return Verdict::Transient;
    }

    // A good piece that ends the reading: a whole file, or an object of
    // unknown size that ended inside it.
    bool LastPiece(const Request& r, std::int64_t limit) const {
        if (r.stream) return true;
        return object_.size == kUnknown && r.next < r.from + kPiece && (limit == kUnknown || r.next < limit);
    }

    // One request from `next` on, which moves past what arrived: Good when
    // more pieces follow, End when this one was the last.
    Verdict OnePiece(std::int64_t& next, std::int64_t limit, int& failures, std::string& why) {
        Request r = Piece(next, limit);
        const CURLcode rc = handle_->Get(r.stream ? 0 : r.from, r.stream ? kUnknown : r.to, object_.version,
                                         &OnBody, &OnProgress, &r);
        if (Stopping()) return Verdict::End;
        if (!r.checked && rc == CURLE_OK) Check(r);
        next = r.next;
        if (r.received > 0) failures = 0;
        const Verdict v = Outcome(r, rc, why);
        return v == Verdict::Good && LastPiece(r, limit) ? Verdict::End : v;
    }

    // The reader's thread: the slice in pieces, each retried from its last byte.
    void Fetch(std::int64_t from, std::int64_t limit) {
        std::int64_t next = from;
        int failures = 0;
        std::string why;
        while (!Stopping() && (limit == kUnknown || next < limit)) {
            const Verdict v = OnePiece(next, limit, failures, why);
            if (v == Verdict::Good) continue;
            if (v == Verdict::End) break;
            if (v != Verdict::Transient) return Finish(v, why);
            if (++failures >= kAttempts)
                return Finish(v, why + " (" + std::to_string(kAttempts) + " attempts)");
            if (!BackOff(failures)) break;
        }
        Finish(Verdict::Good, {});
    }

    const std::string address_;
    const std::string name_;
    SourceMessage say_;
    const Object object_;
    std::unique_ptr<Handle> handle_;

    std::int64_t pos_ = 0;         // the next byte handed out
    std::int64_t end_ = kUnknown;  // nothing at or after it is read, as far as we were told
    bool failed_ = false;          // the failure was reported; the reader is done

    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;     // data or the end for Read
    std::condition_variable space_;  // room for the reader, or its stop
    std::deque<std::string> chunks_;
    std::size_t frontUsed_ = 0;
    std::size_t queued_ = 0;
    bool finished_ = false;
    bool stop_ = false;
    bool changed_ = false;
    std::string failure_;
};

}  // namespace

bool AddressesSupported() { return true; }

namespace {

// The body is refused on purpose: a write error then is no fault.
bool Answered(CURLcode rc, long status) {
    return rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && (status == 200 || status == 206 || status == 416));
}

std::string WrongFirstAnswer(const Answer& a, const std::string& name) {
    if (a.status != 206 && a.status != 416) return name + ": HTTP " + std::to_string(a.status);
    return name + ": asked for bytes 0-0, the server answered HTTP " + std::to_string(a.status) +
           (a.hasContentRange ? " \"" + a.contentRange + "\"" : " with no Content-Range");
}

// What the answer to the first byte tells of the object; nullopt, with
// `why` set, when it is no object to read.
std::optional<Object> ObjectOf(const Handle& handle, CURLcode rc, const std::string& name, std::string& why) {
    const Answer& a = handle.Last();
    if (!Answered(rc, a.status)) {
        why = name + ": " + (a.status >= 400 ? "HTTP " + std::to_string(a.status) : handle.Why(rc));
        return std::nullopt;
    }
    Object object;
    object.etag = a.etag;
    object.lastModified = a.lastModified;
    object.version = VersionOf(a);
    if (a.status == 200) {
        object.rangesIgnored = true;
        object.size = handle.ContentLength();
        return object;
    }
    ContentRange cr;
    const bool parsed = a.hasContentRange && ParseContentRange(a.contentRange, cr);
    const bool firstByte = parsed && a.status == 206 && cr.first == 0 && cr.last == 0;
    const bool empty = parsed && a.status == 416 && cr.first == kUnknown && cr.total == 0;
    if (firstByte || empty) {
        object.size = cr.total;
        return object;
    }
    why = WrongFirstAnswer(a, name);
    return std::nullopt;
}

// One byte, to learn the size and the version (a HEAD is refused by
// presigned addresses, which are signed for GET). A busy server (5xx, 408,
// 429) is asked again as later requests are; a server that can't be reached
// or says nothing is reported at once, not after minutes of retries.
std::optional<Object> AskFirstByte(Handle& handle, const std::string& name, std::string& why) {
    for (int attempt = 1;; ++attempt) {
        const CURLcode rc = handle.Get(0, 1, {}, &DropBody, nullptr, nullptr);
        const bool transient = TransientStatus(handle.Last().status);
        if (!transient || attempt == kAttempts) {
            std::optional<Object> object = ObjectOf(handle, rc, name, why);
            if (!object && transient) why += " (" + std::to_string(kAttempts) + " attempts)";
            return object;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100) * (1 << std::min(attempt, 5)));
    }
}

// The object at `address` as its first byte tells it; nullopt, with `why`
// set, when it can't be read (or not only in ranges where that is asked).
std::optional<Object> FirstAnswer(Handle* handle, const std::string& name, bool rangesOnly,
                                  std::string& why) {
    if (!handle) {
        why = name + ": libcurl (libcurl.so.4) can't be loaded; addresses can't be read";
        return std::nullopt;
    }
    if (!handle->Valid()) {
        why = name + ": libcurl could not start";
        return std::nullopt;
    }
    std::optional<Object> object = AskFirstByte(*handle, name, why);
    if (object && object->rangesIgnored && rangesOnly) {
        why = name +
              ": the server ignores ranges (HTTP 200), so every range would be read from the file's start; "
              "download the file first";
        return std::nullopt;
    }
    return object;
}

}  // namespace

std::unique_ptr<File> OpenAddress(const std::string& address, SourceMessage say, std::int64_t* size,
                                  bool rangesOnly) {
    const std::string name = ShownName(address);
    std::string why;
    const CurlApi* api = Api();
    auto handle = api ? std::make_unique<Handle>(*api, address) : nullptr;
    std::optional<Object> object = FirstAnswer(handle.get(), name, rangesOnly, why);
    if (!object) {
        if (say) say(why);
        return nullptr;
    }
    if (object->rangesIgnored && say)
        say(name +
            ": the server ignores ranges (HTTP 200); the file is read from its start and the bytes before "
            "the slice are dropped");
    if (size) *size = object->size;
    return std::make_unique<HttpSource>(address, std::move(say), std::move(*object), std::move(handle));
}

}  // namespace sliverton
