// carriers.conf as the batch commands (`send`, `carriers`, `serve`) read it:
// errors and the warning of readable passwords on standard error, and
// whether a Send's pages may need the modem's port.
#pragma once

#include <vector>

#include "directory/directory.h"
#include "paging/carriers_file.h"
#include "paging/send_routes.h"

// carriers.conf read for the run: false, with every error on standard
// error, when nothing may go through it. Its warning goes to standard error.
bool readCarriers(CarriersFile& file);

// The file's carriers, or the modem alone without the file.
const CarriersConfig& carriersOf(const CarriersFile& file);

// Whether some page to the recipients may go through the modem: without
// carriers.conf (and without a carrier of its own), always.
bool needsModemPort(const CarriersFile& file, const std::vector<DirectoryEntry*>& recipients,
                    const SendRouting& routing);
