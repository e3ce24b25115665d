#include "settings/settings_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "common/settings_record.h"
#include "common/text.h"
#include "directory/phone_number.h"
#include "platform/files.h"

namespace {

// Reads the space-separated tokens of the COMM.IDX line: a number
// conversion that finds no number ends that read, and a token longer than
// its field is cut to the field and the rest of it skipped, so that the later
// fields stay in place.
class TokenReader {
public:
    explicit TokenReader(const std::string& lineText) : text(lineText) {}

    // Starts a new read; a failure in the previous one does not carry over.
    void beginRead() { failed = false; }

    // A number outside its range is read past and leaves the target as it was.
    template <typename T>
    bool number(T& target, SettingRange range, int width = 0)
    {
        long value;
        if (!readNumber(value, width)) return false;
        if (range.holds(value)) target = static_cast<T>(value);
        return true;
    }

    template <size_t N>
    bool token(char (&field)[N])
    {
        std::string t;
        if (!token(t)) return false;
        copyField(field, t.c_str());
        return true;
    }

    bool token(std::string& t)
    {
        if (failed) return false;
        skipBlanks();
        if (pos >= text.size()) return fail();
        const size_t start = pos;
        while (pos < text.size() && !isBlank(text[pos])) ++pos;
        t = text.substr(start, pos - start);
        return true;
    }

private:
    static bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    void skipBlanks()
    {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
    }
    bool fail()
    {
        failed = true;
        return false;
    }

    bool readNumber(long& value, int width)
    {
        if (failed) return false;
        skipBlanks();
        const size_t limit = width > 0 ? pos + static_cast<size_t>(width) : text.size();
        size_t p = pos;
        bool negative = false;
        if (p < limit && p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
        const size_t digitsStart = p;
        value = 0;
        while (p < limit && p < text.size() && isDigit(text[p]) && value < 1000000)
            value = value * 10 + (text[p++] - '0');
        while (p < limit && p < text.size() && isDigit(text[p])) ++p;
        if (p == digitsStart) return fail();
        if (negative) value = -value;
        pos = p;
        return true;
    }

    const std::string& text;
    size_t pos = 0;
    bool failed = false;
};

// A negative Redial Timeout stored in COMM.IDX means no pause between busy
// redials; the form's entry and step keys keep to 0 to 255. Down to -999, the
// value still fits the form's four columns.
constexpr SettingRange storedRedialTimeoutRange{-999, 255};

bool isPrintable(char c) { return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E; }

}  // namespace

std::string formatSettingsLine()
{
    const SettingsRecord& s = settings;
    char line[512];
    int n = std::snprintf(line, sizeof line, "%5d %d %d %s %s %s %s ", s.baudRate, s.dataBits, s.stopBits, s.parity,
                          s.commPort, s.hostPhone, s.phoneType);
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                       "%d %d %d %d %d %d %s %s %s %s %d %d %d %d %d %s %s", s.busyRetries, s.dialSpeed,
                       s.speakerVolume, s.waitForCarrier, s.redialTimeout, s.alarmTime, s.foregroundName,
                       s.backgroundName, s.intenseName, s.blinkName, static_cast<int>(s.screenAttribute), s.snowCheck,
                       s.dateFormat, s.timeFormat, s.logEnabled, s.dataDirectory, s.loggedDrive);
    if (s.modemInitString[0] == '\0')
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %c ", static_cast<char>(0x80));
    else
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s ", s.modemInitString);
    n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s %s", s.logDevice, s.printerPort);
    return std::string(line, static_cast<size_t>(n));
}

void parseSettingsLine(const std::string& text)
{
    SettingsRecord& s = settings;
    TokenReader in(text);

    in.beginRead();
    std::string t;
    if (in.number(s.baudRate, baudRateRange, 5) && in.number(s.dataBits, dataBitsRange) &&
        in.number(s.stopBits, stopBitsRange) && in.token(s.parity) && in.token(s.commPort) && in.token(t)) {
        if (isDigit(t[0])) {
            storeHostPhone(t.c_str());
            in.token(s.phoneType);
        } else {
            copyField(s.phoneType, t.c_str());
            s.hostPhone[0] = '\0';
        }
    }

    in.beginRead();
    (void)(in.number(s.busyRetries, byteRange) && in.number(s.dialSpeed, byteRange) &&
           in.number(s.speakerVolume, speakerVolumeRange) && in.number(s.waitForCarrier, byteRange) &&
           in.number(s.redialTimeout, storedRedialTimeoutRange) && in.number(s.alarmTime, byteRange) &&
           in.token(s.foregroundName) && in.token(s.backgroundName) && in.token(s.intenseName) &&
           in.token(s.blinkName) && in.number(s.screenAttribute, byteRange) && in.number(s.snowCheck, byteRange) &&
           in.number(s.dateFormat, formatRange) && in.number(s.timeFormat, formatRange) &&
           in.number(s.logEnabled, logEnabledRange) && in.token(s.dataDirectory) && in.token(s.loggedDrive) &&
           in.token(s.modemInitString) && in.token(s.logDevice) && in.token(s.printerPort));
    if (!isPrintable(s.modemInitString[0])) s.modemInitString[0] = '\0';
}

int loadSettings()
{
    const auto text = readWholeFile(settingsFileName);
    if (text) parseSettingsLine(*text);
    return 1;
}

int saveSettings()
{
    // Replaced whole, so that a crash or a full disk leaves the old settings.
    return replaceFileAtomically(settingsFileName, formatSettingsLine()) ? 1 : -1;
}

void storeHostPhone(const char* number)
{
    char formatted[16];
    formatPhoneNumber(formatted, number);
    copyField(settings.hostPhone, withoutDashes(formatted) == withoutDashes(number) ? formatted : number);
}
