// Sends pages through one WCTP session (libcurl, the wait primitive on the
// machine's clocks) and prints the whole time, the time per page and the
// process's peak memory.
// Usage: wctp_bench URL CA_FILE [PAGES] [LENGTH]   (run by wctp_throughput.sh)
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "paging/wctp.h"
#include "platform/http_client.h"
#include "real_time_backend.h"

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: wctp_bench URL CA_FILE [PAGES] [LENGTH]\n");
        return 2;
    }
    const std::string url = argv[1];
    const int pages = argc > 3 ? std::atoi(argv[3]) : 20;
    const size_t length = argc > 4 ? static_cast<size_t>(std::atoi(argv[4])) : 100;
    RealTimeBackend clocks;
    setBackend(&clocks);

    HttpOptions options;
    options.caFile = argv[2];
    const std::unique_ptr<HttpSession> session = openHttpSession(options);
    const int64_t start = clocks.monotonicMs();
    int sent = 0;
    for (int i = 1; i <= pages; ++i) {
        WctpSubmission page;
        page.senderId = "bench";
        page.securityCode = "bench-code";
        page.messageId = wctpMessageId(clocks.localWallMs(), ::getpid(), static_cast<uint32_t>(i));
        page.recipientId = "5550200";
        page.text = std::string(length, 'x');
        const WctpDocument document = wctpSubmitDocument(page);
        const WctpOutcome outcome =
            wctpSubmitOutcome(session->post(url, wctpContentType, document.xml), page.messageId);
        if (outcome.verdict == WctpVerdict::sent) ++sent;
        else std::fprintf(stderr, "page %d: %s\n", i, wctpOutcomeLine(outcome).c_str());
    }
    const int64_t elapsed = clocks.monotonicMs() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d of %d pages of %zu characters sent in %lld ms: %.1f ms a page; peak memory %ld KiB\n", sent,
                pages, length, static_cast<long long>(elapsed), pages ? double(elapsed) / pages : 0.0,
                usage.ru_maxrss);
    return sent == pages ? 0 : 1;
}
