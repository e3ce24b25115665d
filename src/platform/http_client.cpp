#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/wait.h"

namespace {

// Everything the wait needs to know of a transfer: the sockets libcurl waits
// on (from its socket callback) and when it wants to run again (its timer).
struct TransferWatch {
    std::vector<DescriptorWatch> sockets;
    int64_t timerDueMs = -1;  // -1: no timer
};

void watchFor(DescriptorWatch& watch, int what)
{
    watch.forRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    watch.forWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
}

// A socket that failed or hung up is marked both ways by the wait: libcurl's
// next read or write on it tells why.
int curlEventsFor(const DescriptorWatch& watch)
{
    return (watch.readable ? CURL_CSELECT_IN : 0) | (watch.writable ? CURL_CSELECT_OUT : 0);
}

int onSocket(CURL*, curl_socket_t socket, int what, void* data, void*)
{
    auto& sockets = static_cast<TransferWatch*>(data)->sockets;
    auto it =
        std::find_if(sockets.begin(), sockets.end(), [socket](const DescriptorWatch& w) { return w.fd == socket; });
    if (what == CURL_POLL_REMOVE) {
        if (it != sockets.end()) sockets.erase(it);
        return 0;
    }
    if (it == sockets.end()) it = sockets.insert(sockets.end(), DescriptorWatch{socket});
    watchFor(*it, what);
    return 0;
}

int onTimer(CURLM*, long timeoutMs, void* data)
{
    auto* watch = static_cast<TransferWatch*>(data);
    watch->timerDueMs = timeoutMs < 0 ? -1 : backend().monotonicMs() + timeoutMs;
    return 0;
}

// The request body, handed to libcurl as it asks; `started` records that any
// of it went out, so that an answer that never came can tell whether the
// server may have had the request.
struct RequestBody {
    const std::string* bytes = nullptr;
    size_t offset = 0;
    bool started = false;
};

size_t readBody(char* buffer, size_t size, size_t count, void* data)
{
    auto* body = static_cast<RequestBody*>(data);
    const size_t n = std::min(size * count, body->bytes->size() - body->offset);
    std::copy_n(body->bytes->data() + body->offset, n, buffer);
    body->offset += n;
    body->started = true;
    return n;
}

// libcurl rewinds when a kept connection turned out closed and it sends again.
int rewindBody(void* data, curl_off_t offset, int origin)
{
    auto* body = static_cast<RequestBody*>(data);
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > body->bytes->size())
        return CURL_SEEKFUNC_CANTSEEK;
    body->offset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// The answer, kept up to its bound; a longer one stops the transfer.
struct ResponseBody {
    std::string bytes;
    size_t limit = 0;
    bool overflowed = false;
};

size_t keepBody(char* data, size_t size, size_t count, void* sink)
{
    auto* body = static_cast<ResponseBody*>(sink);
    const size_t n = size * count;
    if (body->bytes.size() + n > body->limit) {
        body->overflowed = true;
        return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    body->bytes.append(data, n);
    return n;
}

bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED: return true;
    default: return false;
    }
}

HttpFault faultOf(CURLcode code, bool overflowed, bool requestSent)
{
    if (code == CURLE_OK) return HttpFault::none;
    if (overflowed || code == CURLE_FILESIZE_EXCEEDED) return HttpFault::tooLarge;
    if (isTlsFailure(code)) return HttpFault::tls;
    if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT) return HttpFault::unreachable;
    if (code == CURLE_OPERATION_TIMEDOUT) return requestSent ? HttpFault::timeout : HttpFault::unreachable;
    return HttpFault::transfer;
}

// "30 s", or "1500 ms" for a bound that is not whole seconds.
std::string durationText(int64_t ms)
{
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void initialiseCurlOnce()
{
    [[maybe_unused]] static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
}

class CurlSession : public HttpSession {
public:
    explicit CurlSession(const HttpOptions& options);
    ~CurlSession() override;
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    HttpResponse post(const std::string& url, const std::string& contentType, const std::string& body) override;

private:
    // The easy handle is in the multi handle for one post; taken out on every
    // way out, a Ctrl-Break restart included. The connection stays in the
    // multi handle's cache for the next post.
    struct Attached {
        CURLM* multi;
        CURL* easy;
        ~Attached() { curl_multi_remove_handle(multi, easy); }
    };

    void configure();
    CURLcode runTransfer();
    std::optional<CURLcode> finished();
    void act(curl_socket_t socket, int events);
    HttpResponse responseFor(CURLcode code);

    HttpOptions options;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    TransferWatch watch;
    RequestBody request;
    ResponseBody response;
    char errorText[CURL_ERROR_SIZE] = {};
};

CurlSession::CurlSession(const HttpOptions& httpOptions) : options(httpOptions)
{
    initialiseCurlOnce();
    multi = curl_multi_init();
    easy = curl_easy_init();
    response.limit = httpOptions.maxResponseBytes;
    configure();
}

CurlSession::~CurlSession()
{
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);  // closes the kept connection
    curl_slist_free_all(headers);
}

void CurlSession::configure()
{
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, &watch);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, &watch);

    // No SIGALRM for name look-ups: that signal ends the program here.
    // Debian's libcurl resolves names in a thread of its own (AsynchDNS, the
    // threaded resolver): the one thread of the program still waits only in
    // the wait primitive, on the descriptor or the timer libcurl names for
    // the look-up. A numeric address needs no look-up at all.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect never takes the security code elsewhere
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "QuillBeam");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxResponseBytes));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
    if (!options.caFile.empty()) {
        // The named authorities alone: a private CA's server is not also
        // vouched for by the system's directory of certificates.
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, &request);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, rewindBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &request);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response);
}

HttpResponse CurlSession::post(const std::string& url, const std::string& contentType, const std::string& body)
{
    request = RequestBody{&body, 0, false};
    response.bytes.clear();
    response.overflowed = false;
    errorText[0] = '\0';

    curl_slist_free_all(headers);
    headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    headers = curl_slist_append(headers, "Expect:");  // the body goes at once, with no wait for "100 Continue"
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));

    return responseFor(runTransfer());
}

// Runs the transfer to its end. libcurl keeps its own bounds (connect and
// total time); the deadline here only backs them up.
CURLcode CurlSession::runTransfer()
{
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    Attached attached{multi, easy};
    const int64_t deadline = backend().monotonicMs() + options.totalTimeoutMs + 1000;
    act(CURL_SOCKET_TIMEOUT, 0);
    for (;;) {
        if (const std::optional<CURLcode> code = finished()) return *code;
        if (backend().monotonicMs() >= deadline) return CURLE_OPERATION_TIMEDOUT;
        const int64_t until = watch.timerDueMs >= 0 ? std::min(deadline, watch.timerDueMs) : deadline;
        // One wait for libcurl's sockets, its timer, the tick, Ctrl-Break
        // (which throws BreakRestart out of here) and the signals. The wait
        // marks a copy: the callbacks change the list while libcurl acts.
        std::vector<DescriptorWatch> ready = watch.sockets;
        waitForEvent(until, WaitPurpose::Delay, ready);
        for (const DescriptorWatch& socket : ready)
            if (const int events = curlEventsFor(socket)) act(socket.fd, events);
        if (watch.timerDueMs >= 0 && backend().monotonicMs() >= watch.timerDueMs) {
            watch.timerDueMs = -1;
            act(CURL_SOCKET_TIMEOUT, 0);
        }
    }
}

void CurlSession::act(curl_socket_t socket, int events)
{
    int running = 0;
    curl_multi_socket_action(multi, socket, events, &running);
}

std::optional<CURLcode> CurlSession::finished()
{
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
    return std::nullopt;
}

HttpResponse CurlSession::responseFor(CURLcode code)
{
    HttpResponse result;
    result.requestSent = request.started;
    result.fault = faultOf(code, response.overflowed, request.started);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    if (result.fault == HttpFault::none) {
        result.body = std::move(response.bytes);
        return result;
    }
    if (result.fault == HttpFault::tooLarge)
        result.reason = "answer longer than " + std::to_string(options.maxResponseBytes) + " bytes";
    else if (result.fault == HttpFault::timeout)
        result.reason = "no whole answer within " + durationText(options.totalTimeoutMs);
    else
        result.reason = errorText[0] ? errorText : curl_easy_strerror(code);
    return result;
}

HttpSessionMaker currentMaker = nullptr;

}  // namespace

std::unique_ptr<HttpSession> openCurlSession(const HttpOptions& options)
{
    return std::make_unique<CurlSession>(options);
}

std::unique_ptr<HttpSession> openHttpSession(const HttpOptions& options)
{
    return currentMaker ? currentMaker(options) : openCurlSession(options);
}

void setHttpSessionMaker(HttpSessionMaker maker) { currentMaker = maker; }
