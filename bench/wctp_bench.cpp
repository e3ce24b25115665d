// Sends pages through the WCTP carrier a carriers.conf line makes (one
// session, libcurl, the wait primitive on the machine's clocks) and prints
// the whole time, the time per page (the first, which opens the connection,
// and the rest, which reuse it) and the process's peak memory.
// Usage: wctp_bench URL CA_FILE [PAGES] [LENGTH]   (run by wctp_throughput.sh)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "paging/carrier_factory.h"
#include "paging/carriers_file.h"
#include "real_time_backend.h"

namespace {

struct SilentProgress final : ProgressSink {
    void report(const Progress&) override {}
};

// "wctp+https://..." from "https://...".
std::string carrierLine(const std::string& url, const std::string& caFile)
{
    return "bench wctp+" + url + " sender=bench code=bench-code ca=" + caFile + "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: wctp_bench URL CA_FILE [PAGES] [LENGTH]\n");
        return 2;
    }
    const int pages = argc > 3 ? std::atoi(argv[3]) : 20;
    const size_t length = argc > 4 ? static_cast<size_t>(std::atoi(argv[4])) : 100;
    RealTimeBackend clocks;
    setBackend(&clocks);

    const CarriersParse parse = parseCarriersText(carrierLine(argv[1], argv[2]));
    if (!parse.ok()) {
        std::fprintf(stderr, "%s\n", describeConfigError(parse.errors.front()).c_str());
        return 2;
    }
    CarrierMade made = makeCarrier(*parse.config.find("bench"));
    if (!made.carrier) {
        std::fprintf(stderr, "%s\n", made.reason.c_str());
        return 2;
    }
    SilentProgress progress;
    DeliveryContext context{progress};
    const int64_t start = clocks.monotonicMs();
    int64_t firstDone = start;
    int sent = 0;
    const std::unique_ptr<CarrierSession> session = made.carrier->openSession(context);
    session->begin();
    for (int i = 1; i <= pages; ++i) {
        const PageRequest request{"Bench", "5550200", pagerAlpha, std::string(length, 'x'), i};
        const PageOutcome outcome = session->deliver(request);
        if (outcome.result == PageResult::sent)
            ++sent;
        else
            std::fprintf(stderr, "page %d: %s\n", i, outcome.reason.c_str());
        if (i == 1) firstDone = clocks.monotonicMs();
    }
    session->end();
    const int64_t elapsed = clocks.monotonicMs() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d of %d pages of %zu characters sent in %lld ms: %.1f ms a page; the first (with the TLS "
                "connection) %lld ms, the rest %.1f ms a page over the kept connection; peak memory %ld KiB\n",
                sent, pages, length, static_cast<long long>(elapsed), pages ? double(elapsed) / pages : 0.0,
                static_cast<long long>(firstDone - start),
                pages > 1 ? double(clocks.monotonicMs() - firstDone) / (pages - 1) : 0.0, usage.ru_maxrss);
    return sent == pages ? 0 : 1;
}
