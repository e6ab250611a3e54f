// Downloads on libcurl's multi interface, driven from the calling thread: a
// call pumps the transfer until what it waits for has come, the transfer has
// ended, or nothing has arrived for the stall time-out.
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/net/http_client.h"

namespace platform {

namespace {

// Body bytes held ahead of the program's reads before the transfer pauses.
constexpr size_t bufferLimit = 1 << 20;
constexpr long maxRedirects = 20;
constexpr int pollSliceMs = 50;

uint64_t nowMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

class CurlDownload final : public HttpDownload {
public:
    CurlDownload(uint32_t stallMs) : stallMs_(stallMs) {}
    ~CurlDownload() override
    {
        if (multi_ != nullptr && easy_ != nullptr)
            curl_multi_remove_handle(multi_, easy_);
        if (easy_ != nullptr)
            curl_easy_cleanup(easy_);
        if (multi_ != nullptr)
            curl_multi_cleanup(multi_);
        curl_slist_free_all(headers_);
    }

    bool start(const std::string& url, const std::string& userAgent)
    {
        multi_ = curl_multi_init();
        easy_ = curl_easy_init();
        if (multi_ == nullptr || easy_ == nullptr)
            return false;
        // Every request goes to the server: caches on the way are told not
        // to answer it.
        headers_ = curl_slist_append(headers_, "Cache-Control: no-cache");
        headers_ = curl_slist_append(headers_, "Pragma: no-cache");
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_USERAGENT, userAgent.c_str());
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, maxRedirects);
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(stallMs_));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlDownload::onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlDownload::onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
            return false;
        pump([this] { return headersDone_; });
        if (!headersDone_)
            return false;
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        status_ = int(code);
        return true;
    }

    int status() const override { return status_; }

    size_t read(char* out, size_t size) override
    {
        if (size == 0)
            return 0;
        if (available() == 0 && !ended_)
            pump([this] { return available() > 0; });
        size_t n = std::min(size, available());
        std::memcpy(out, buffer_.data() + start_, n);
        start_ += n;
        if (start_ == buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
        if (paused_ && available() < bufferLimit / 2) {
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
        return n;
    }

private:
    size_t available() const { return buffer_.size() - start_; }

    // Runs the transfer until `ready` holds, it ends, or it stalls; a stall
    // ends the download for good.
    template <class Ready>
    void pump(Ready ready)
    {
        lastProgress_ = nowMs();
        while (!ready() && !ended_) {
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &left))
                if (message->msg == CURLMSG_DONE)
                    ended_ = true;
            if (ready() || ended_)
                break;
            if (nowMs() - lastProgress_ > stallMs_) {
                ended_ = true;
                break;
            }
            if (paused_)
                break;  // the program must read first
            curl_multi_poll(multi_, nullptr, 0, pollSliceMs, nullptr);
        }
    }

    static size_t onBody(char* data, size_t, size_t count, void* self)
    {
        auto* d = static_cast<CurlDownload*>(self);
        if (d->available() >= bufferLimit) {
            d->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        d->buffer_.append(data, count);
        d->headersDone_ = true;
        d->lastProgress_ = nowMs();
        return count;
    }

    // Header lines of every response on the way, redirects included; the
    // blank line ends one response's headers. The final response is the
    // first whose headers end without a redirection curl will follow.
    static size_t onHeader(char* data, size_t, size_t count, void* self)
    {
        auto* d = static_cast<CurlDownload*>(self);
        d->lastProgress_ = nowMs();
        std::string_view line(data, count);
        if (startsWithNoCase(line, "http/"))
            d->sawLocation_ = false;
        else if (startsWithNoCase(line, "location:"))
            d->sawLocation_ = true;
        else if (line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(d->easy_, CURLINFO_RESPONSE_CODE, &code);
            bool informational = code >= 100 && code < 200;
            bool followed = code >= 300 && code < 400 && d->sawLocation_;
            if (!informational && !followed)
                d->headersDone_ = true;
        }
        return count;
    }

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    uint32_t stallMs_;
    uint64_t lastProgress_ = 0;
    std::string buffer_;
    size_t start_ = 0;
    bool headersDone_ = false;
    bool sawLocation_ = false;
    bool ended_ = false;
    bool paused_ = false;
    int status_ = 0;
};

class CurlSession final : public HttpSession {
public:
    CurlSession(std::string userAgent, uint32_t stallMs) : userAgent_(std::move(userAgent)), stallMs_(stallMs) {}

    std::unique_ptr<HttpDownload> open(const std::string& url) override
    {
        // Only the web's two schemes; anything else is refused before the
        // library could guess a scheme or read a local file.
        if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
            return nullptr;
        auto download = std::make_unique<CurlDownload>(stallMs_);
        if (!download->start(url, userAgent_))
            return nullptr;
        return download;
    }

private:
    std::string userAgent_;
    uint32_t stallMs_;
};

}  // namespace

std::unique_ptr<HttpSession> openHttpSession(const std::string& userAgent, uint32_t stallTimeoutMs)
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    if (!started)
        return nullptr;
    return std::make_unique<CurlSession>(userAgent, stallTimeoutMs);
}

}  // namespace platform
