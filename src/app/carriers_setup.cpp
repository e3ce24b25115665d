#include "app/carriers_setup.h"

#include <cstdio>

#include "paging/page_request.h"

bool readCarriers(CarriersFile& file)
{
    file = loadCarriersFile();
    for (const ConfigError& error : file.parse.errors)
        std::fprintf(stderr, "quillbeam: %s\n", describeConfigError(error).c_str());
    if (!file.warning.empty()) std::fprintf(stderr, "quillbeam: %s\n", file.warning.c_str());
    return file.parse.ok();
}

const CarriersConfig& carriersOf(const CarriersFile& file)
{
    static const CarriersConfig builtIn = parseCarriersText("").config;
    return file.present ? file.parse.config : builtIn;
}

bool needsModemPort(const CarriersFile& file, const std::vector<DirectoryEntry*>& recipients,
                    const SendRouting& routing)
{
    if (!file.present && routing.via.empty()) return true;
    std::vector<PageRequest> requests;
    requests.reserve(recipients.size());
    for (const DirectoryEntry* recipient : recipients) requests.push_back(requestFor(*recipient, ""));
    return routeSend(std::vector<const DirectoryEntry*>(recipients.begin(), recipients.end()), requests, routing)
        .plan.mayUseModem();
}
