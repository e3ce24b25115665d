// HTTP and HTTPS through libcurl: a session posts documents to a carrier's
// server and reads back its answer. The transfer is driven from the wait
// primitive, so the clock tick, Ctrl-Break and the signals are served while a
// page is on its way. Nothing of a request or an answer is ever traced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct HttpOptions {
    // A file of PEM certificates: the authorities trusted for this server
    // instead of the system's store. Empty: the system's store.
    std::string caFile;
    // Off only where a test (or a carriers file that spells it out) asks:
    // then neither the certificate nor the host name is checked.
    bool verifyPeer = true;
    int64_t connectTimeoutMs = 15000;  // name look-up, TCP and TLS together
    int64_t totalTimeoutMs = 30000;    // the whole exchange, connection included
    size_t maxResponseBytes = size_t{64} * 1024;
};

// Where an exchange ended.
enum class HttpFault {
    none,         // an answer came whole: see status and body
    unreachable,  // no connection: name unknown, refused, or no answer in time
    tls,          // the TLS handshake failed or the certificate was not trusted
    timeout,      // connected, but the answer was not whole in time
    tooLarge,     // the answer was longer than maxResponseBytes
    transfer,     // the connection broke or the answer was not HTTP
};

struct HttpResponse {
    HttpFault fault = HttpFault::transfer;
    // False only when the request certainly never reached the server (the
    // connection or its TLS handshake failed), so that it can go elsewhere.
    bool requestSent = true;
    long status = 0;     // the HTTP status, 0 when none came
    std::string body;    // the answer, at most maxResponseBytes of it
    std::string reason;  // what went wrong, for the operator; empty when nothing did
};

// One carrier's session: the connection is kept and reused for every post
// until the session ends.
class HttpSession {
public:
    virtual ~HttpSession() = default;
    virtual HttpResponse post(const std::string& url, const std::string& contentType, const std::string& body) = 0;
};

// Makes the sessions: libcurl's unless a test installed its own.
using HttpSessionMaker = std::unique_ptr<HttpSession> (*)(const HttpOptions&);
std::unique_ptr<HttpSession> openHttpSession(const HttpOptions& options);
// nullptr puts libcurl's back.
void setHttpSessionMaker(HttpSessionMaker maker);

// libcurl's session, whatever maker is installed (the real-time tests use it).
std::unique_ptr<HttpSession> openCurlSession(const HttpOptions& options);
