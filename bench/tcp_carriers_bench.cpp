// Sends pages through one session of a carrier over TCP (SNPP or TAP over
// TCP, the wait primitive on the machine's clocks) and prints the whole time
// of the send, connection and end included, and the time per page.
// Usage: tcp_carriers_bench snpp|tap PORT [PAGES] [LENGTH]   (run by tcp_carriers_throughput.sh)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "network_carrier_support.h"
#include "paging/snpp_carrier.h"
#include "paging/tap_tcp_carrier.h"
#include "real_time_backend.h"

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "snpp") != 0 && std::strcmp(argv[1], "tap") != 0)) {
        std::fprintf(stderr, "usage: tcp_carriers_bench snpp|tap PORT [PAGES] [LENGTH]\n");
        return 2;
    }
    const bool snpp = std::strcmp(argv[1], "snpp") == 0;
    const auto port = static_cast<uint16_t>(std::atoi(argv[2]));
    const int pages = argc > 3 ? std::atoi(argv[3]) : 20;
    const size_t length = argc > 4 ? static_cast<size_t>(std::atoi(argv[4])) : 100;
    RealTimeBackend clocks;
    setBackend(&clocks);

    const Carrier config = carrierLine("bench", snpp ? CarrierKind::snpp : CarrierKind::tap, "127.0.0.1", port);
    const std::unique_ptr<PageCarrier> carrier = snpp ? makeSnppCarrier(config) : makeTapTcpCarrier(config);
    std::vector<PageRequest> requests;
    for (int i = 0; i < pages; ++i) requests.push_back(pageTo("5551234", std::string(length, 'x').c_str(), i));
    RecordedProgress progress;
    DeliveryContext context{progress};
    const int64_t start = clocks.monotonicMs();
    const DeliveryRun run = deliverThrough(*carrier, context, requests);
    const int64_t elapsed = clocks.monotonicMs() - start;
    int sent = 0;
    for (const PageOutcome& outcome : run.outcomes) sent += outcome.result == PageResult::sent;
    if (!run.begun.open) std::fprintf(stderr, "%s\n", run.begun.reason.c_str());
    std::printf("%s: %d of %d pages of %zu characters sent on one connection in %lld ms: %.1f ms a page\n", argv[1],
                sent, pages, length, static_cast<long long>(elapsed), pages ? double(elapsed) / pages : 0.0);
    return sent == pages ? 0 : 1;
}
