#include "app/serve_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/carriers_setup.h"
#include "app/serve_delivery.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "gateway/gateway_server.h"
#include "gateway/hold_spool.h"
#include "gateway/login_file.h"
#include "gateway/network_access.h"
#include "platform/batch.h"
#include "platform/clock.h"
#include "platform/line_trace.h"
#include "platform/wait.h"
#include "settings/settings_file.h"

namespace {

// How long one pass of the server loop sleeps at most.
constexpr int64_t passMs = 1000;

int failure(const std::string& text)
{
    std::fprintf(stderr, "quillbeam: %s\n", text.c_str());
    return 2;
}

void printHeld(const std::vector<HeldPage>& pages)
{
    for (const HeldPage& page : pages) {
        std::string to;
        for (const std::string& r : page.recipients) to += (to.empty() ? "" : ", ") + r;
        std::string text = page.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::printf("%llu\t%s\t%s\t%s%s\t%s\n", static_cast<unsigned long long>(page.id),
                    formatUtc(page.dueUtc).c_str(), to.c_str(), page.inDelivery ? "in delivery" : "held",
                    page.resent ? " (resent)" : "", text.c_str());
    }
}

int listOrCancel(const ServeOptions& options)
{
    HoldSpool spool(".");
    if (options.list) {
        std::vector<SpoolProblem> problems;
        printHeld(spool.list(problems));
        for (const SpoolProblem& p : problems)
            std::fprintf(stderr, "quillbeam: spool/%s: %s\n", p.file.c_str(), p.what.c_str());
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long id = std::strtoull(options.cancel.c_str(), &end, 10);
    if (options.cancel.empty() || *end || errno) return failure("--cancel takes the number of a held page");
    switch (spool.cancel(id)) {
    case CancelResult::cancelled: std::printf("held page %llu cancelled\n", id); return 0;
    case CancelResult::notFound: return failure("no held page " + options.cancel);
    case CancelResult::inDelivery: return failure("held page " + options.cancel + " is being delivered");
    case CancelResult::failed: return failure("held page " + options.cancel + ": " + std::strerror(errno));
    }
    return 2;
}

// The options read into the server's; false, with the reason, for one that
// does not read.
bool gatewayOptions(const ServeOptions& serve, GatewayOptions& options, std::string& error)
{
    for (const std::string& text : serve.listen) {
        const std::optional<ListenAddress> address = parseListenAddress(text, error);
        if (!address) return false;
        options.listen.push_back(*address);
    }
    for (const std::string& text : serve.allow) {
        const std::optional<IpNetwork> network = parseNetwork(text, error);
        if (!network) return false;
        options.allowed.push_back(*network);
    }
    if (serve.passwords.empty()) return true;
    std::optional<LoginFile> logins = loadLoginFile(serve.passwords, error);
    if (!logins) return false;
    for (const std::string& warning : logins->warnings) std::fprintf(stderr, "quillbeam: %s\n", warning.c_str());
    if (!logins->errors.empty()) {
        error = serve.passwords + ": " + logins->errors.front();
        return false;
    }
    options.logins = std::move(logins);
    return true;
}

void openSpool(HoldSpool& spool)
{
    std::vector<SpoolProblem> problems;
    std::string error;
    if (!spool.open(problems, error)) throw std::runtime_error(error);
    for (const SpoolProblem& p : problems) reportError("spool/" + p.file + ": " + p.what);
    if (spool.size()) reportError(std::to_string(spool.size()) + " held page(s) in the spool");
}

int runGateway(GatewayOptions options)
{
    loadSettings();
    loadGroups();
    loadDirectory();
    CarriersFile carriers;
    if (!readCarriers(carriers)) return 2;
    HoldSpool spool(".");
    try {
        openSpool(spool);
    } catch (const std::runtime_error& e) {
        return failure(std::string("spool: ") + e.what());
    }
    options.log = [](const std::string& text) { reportError(text); };
    DirectoryDelivery delivery(std::move(carriers));
    GatewayServer server(delivery, &spool, std::move(options));
    std::string error;
    if (!server.listen(error)) return failure(error);
    deferTerminateSignals();
    std::string ports;
    for (uint16_t port : server.ports()) ports += " " + std::to_string(port);
    reportError("gateway listening on port" + ports);
    while (!deferredTerminateSignal()) server.step(monotonicMs() + passMs);
    reportError("signal " + std::to_string(deferredTerminateSignal()) + ": ending");
    server.shutDown();
    return 0;
}

}  // namespace

int runServe(const CommandLine& line)
{
    const std::string tracePath = line.traceFile.empty() ? "" : std::filesystem::absolute(line.traceFile).string();
    std::error_code error;
    if (!line.directory.empty()) std::filesystem::current_path(line.directory, error);
    if (error) return failure(line.directory + ": " + error.message());
    if (line.serve.list || !line.serve.cancel.empty()) return listOrCancel(line.serve);
    GatewayOptions options;
    std::string why;
    if (!gatewayOptions(line.serve, options, why)) return failure(why);
    Backend* batch = createBatchBackend(StatusReport::every);
    if (!batch) return 2;
    setBackend(batch);
    if (!tracePath.empty() && !startLineTrace(tracePath, why)) return failure(why);
    return runGateway(std::move(options));
}
