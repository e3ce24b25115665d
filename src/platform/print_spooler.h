// The print spooler: CUPS, reached through its command-line client. It counts
// as installed when `lp` can be run and a destination is set, the one named
// by LPDEST or PRINTER or else the scheduler's default.
#pragma once

class PrintSpooler {
public:
    virtual ~PrintSpooler() = default;
    virtual bool installed() = 0;
    // Hands the file to the spooler: 1 when it took it, -1 when the client
    // could not be started or refused it.
    virtual int submit(const char* fileName) = 0;
};

// The spooler in use: CUPS unless a test installed another.
PrintSpooler& printSpooler();
// nullptr puts CUPS back.
void setPrintSpooler(PrintSpooler* spooler);
