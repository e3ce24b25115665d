#include "platform/http_client.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/backend.h"
#include "platform/wait.h"

namespace {

// A transfer waits in the wait primitive at most this long at a time and then
// looks at its sockets; see awaitSockets.
constexpr int64_t socketLookMs = 10;

// Everything the wait needs to know of a transfer: the sockets libcurl waits
// on (from its socket callback) and when it wants to run again (its timer).
struct TransferWatch {
    std::vector<pollfd> sockets;
    int64_t timerDueMs = -1;  // -1: no timer
};

// Fills in revents without blocking; true when a socket is ready.
bool socketsReady(std::vector<pollfd>& sockets)
{
    for (pollfd& p : sockets) p.revents = 0;
    if (sockets.empty()) return false;
    return ::poll(sockets.data(), sockets.size(), 0) > 0;
}

// Waits until a socket of the transfer is ready or untilMs (monotonic), in the
// wait primitive, so that the tick, Ctrl-Break (which throws BreakRestart out
// of here) and the signals are served meanwhile. The wait primitive cannot yet
// watch these sockets itself, so it is asked for short waits and the sockets
// are looked at between them. Once waitForEvent takes extra descriptors to
// watch (and says which were ready), this becomes one call of it.
void awaitSockets(std::vector<pollfd>& sockets, int64_t untilMs)
{
    for (;;) {
        if (socketsReady(sockets)) return;
        const int64_t now = backend().monotonicMs();
        if (now >= untilMs) return;
        waitForEvent(std::min(untilMs, now + socketLookMs), WaitPurpose::Delay);
    }
}

short pollEventsFor(int what)
{
    short events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
    return events;
}

int curlEventsFor(short revents)
{
    int flags = 0;
    if (revents & (POLLIN | POLLHUP)) flags |= CURL_CSELECT_IN;
    if (revents & POLLOUT) flags |= CURL_CSELECT_OUT;
    if (revents & (POLLERR | POLLNVAL)) flags |= CURL_CSELECT_ERR;
    return flags;
}

int onSocket(CURL*, curl_socket_t socket, int what, void* data, void*)
{
    auto& sockets = static_cast<TransferWatch*>(data)->sockets;
    auto it = std::find_if(sockets.begin(), sockets.end(), [socket](const pollfd& p) { return p.fd == socket; });
    if (what == CURL_POLL_REMOVE) {
        if (it != sockets.end()) sockets.erase(it);
    } else if (it != sockets.end()) {
        it->events = pollEventsFor(what);
    } else {
        sockets.push_back({socket, pollEventsFor(what), 0});
    }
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
    std::memcpy(buffer, body->bytes->data() + body->offset, n);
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
    case CURLE_SSL_SHUTDOWN_FAILED:
        return true;
    default:
        return false;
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

CurlSession::CurlSession(const HttpOptions& options) : options(options)
{
    initialiseCurlOnce();
    multi = curl_multi_init();
    easy = curl_easy_init();
    response.limit = options.maxResponseBytes;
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
        awaitSockets(watch.sockets, until);
        // The callbacks change the list while libcurl acts on it.
        const std::vector<pollfd> ready = watch.sockets;
        for (const pollfd& p : ready)
            if (p.revents) act(p.fd, curlEventsFor(p.revents));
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
