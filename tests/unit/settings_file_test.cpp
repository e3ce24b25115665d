/*
 * Pins down the one-line text of COMM.IDX from both sides: what saveSettings writes from the
 * global settings record, and what loadSettings puts back into it. Values are found by their order
 * in the line, so tests that spoil or stretch one value also look at fields behind it. A number
 * that cannot be taken leaves the record as it was, which is why the table tests assign a new
 * SettingsRecord before each load. The last test leaves the file alone and checks how the colour
 * names follow from the attribute byte.
 */
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "harness.h"
#include "settings/settings_file.h"

using SettingsFile = HeadlessTest;

namespace {
// The host phone is empty here, so two blanks stand between Com1 and TONE, and the byte 0x80 holds
// the place of an empty modem string. The baud rate is padded on the left to five columns. The
// first literal is wrapped in std::string because two plain literals cannot be joined with +.
const std::string defaultLine =
    std::string("  300 7 1 EVEN Com1  TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: ") + "\x80" +
    "  LPT1 LPT1";
}

// The 89 bytes are 77 up to and including the blank after C:, one for 0x80, and 11 for the rest
// from the two blanks to the last LPT1. That leaves no room for a line end.
TEST_F(SettingsFile, DefaultsOnAColourDisplayGiveThe89CharacterLine)
{
    saveSettings();
    const std::string bytes = readFile("COMM.IDX");
    EXPECT_EQ(bytes.size(), 89u);
    EXPECT_EQ(bytes, defaultLine);
}

// The second save works from what loadSettings made of the first file, so a value changed on the
// way in or out shows as a different byte. The phone is already in its dashed form, which loading
// leaves alone.
TEST_F(SettingsFile, SavingTwiceGivesTheSameBytes)
{
    settings.baudRate = 2400;
    copyField(settings.hostPhone, "555-1234");
    copyField(settings.modemInitString, "ATM0");
    saveSettings();
    const std::string first = readFile("COMM.IDX");
    loadSettings();
    saveSettings();
    EXPECT_EQ(readFile("COMM.IDX"), first);
}

// The two empty texts could shift the fields behind them. Busy retries stands behind the phone,
// the log device and printer behind the modem string, and each is set away from its default so
// that a shifted read is noticed.
TEST_F(SettingsFile, EmptyHostPhoneAndModemStringComeBackEmptyWithLaterFieldsInPlace)
{
    settings.busyRetries = 5;
    settings.logEnabled = 1;
    copyField(settings.logDevice, "PAGES.LOG");
    copyField(settings.printerPort, "LPT2");
    saveSettings();
    settings = SettingsRecord{};
    // Other text is put in after the reset, so the empty strings below must come from the load
    // itself and not from a new record.
    copyField(settings.hostPhone, "999");
    copyField(settings.modemInitString, "X");
    loadSettings();
    EXPECT_STREQ(settings.hostPhone, "");
    EXPECT_STREQ(settings.phoneType, "TONE");
    EXPECT_STREQ(settings.modemInitString, "");
    EXPECT_EQ(settings.busyRetries, 5);
    EXPECT_EQ(settings.logEnabled, 1);
    EXPECT_STREQ(settings.logDevice, "PAGES.LOG");
    EXPECT_STREQ(settings.printerPort, "LPT2");
}

// Each value in this line differs from its counterpart in defaultLine, so a field left unread
// fails its check.
TEST_F(SettingsFile, AFullSettingsLineIsReadFieldForField)
{
    writeFile(
        "COMM.IDX",
        " 1200 8 2 NONE COM2 5551234 PULSE 3 70 1 45 5 9 YELLOW BLACK No Yes 142 1 1 1 1 PAGES D: AT&F  LOG.TXT PRN");
    loadSettings();
    const SettingsRecord& s = settings;
    EXPECT_EQ(s.baudRate, 1200);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.stopBits, 2);
    EXPECT_STREQ(s.parity, "NONE");
    EXPECT_STREQ(s.commPort, "COM2");
    EXPECT_STREQ(s.hostPhone, "555-1234");  // a seven-digit number loads with its dash
    EXPECT_STREQ(s.phoneType, "PULSE");
    EXPECT_EQ(s.busyRetries, 3);
    EXPECT_EQ(s.dialSpeed, 70);
    EXPECT_EQ(s.speakerVolume, 1);
    EXPECT_EQ(s.waitForCarrier, 45);
    EXPECT_EQ(s.redialTimeout, 5);
    EXPECT_EQ(s.alarmTime, 9);
    EXPECT_STREQ(s.foregroundName, "YELLOW");
    EXPECT_STREQ(s.backgroundName, "BLACK");
    EXPECT_STREQ(s.intenseName, "No");
    EXPECT_STREQ(s.blinkName, "Yes");
    // 142 is 0x8E, which has the intensity bit 0x08 set, yet intenseName above stays the file's
    // No. Loading takes the names as text and does not work them out from the attribute.
    EXPECT_EQ(s.screenAttribute, 142);
    EXPECT_EQ(s.snowCheck, 1);
    EXPECT_EQ(s.dateFormat, 1);
    EXPECT_EQ(s.timeFormat, 1);
    EXPECT_EQ(s.logEnabled, 1);
    EXPECT_STREQ(s.dataDirectory, "PAGES");
    EXPECT_STREQ(s.loggedDrive, "D:");
    EXPECT_STREQ(s.modemInitString, "AT&F");
    EXPECT_STREQ(s.logDevice, "LOG.TXT");
    EXPECT_STREQ(s.printerPort, "PRN");
}

// With no file to read, loadSettings leaves the record alone, so the save that follows writes the
// same line as an untouched record.
TEST_F(SettingsFile, MissingFileKeepsTheDefaults)
{
    loadSettings();
    saveSettings();
    EXPECT_EQ(readFile("COMM.IDX"), defaultLine);
}

// The line stops after the dial speed. Running out of text does not undo the values already read,
// and the fields behind that point keep what the record held.
TEST_F(SettingsFile, AShortFileLoadsWhatItHas)
{
    writeFile("COMM.IDX", " 2400 8 1 ODD COM3  TONE 7 66");
    loadSettings();
    EXPECT_EQ(settings.baudRate, 2400);
    EXPECT_STREQ(settings.commPort, "COM3");
    EXPECT_EQ(settings.busyRetries, 7);
    EXPECT_EQ(settings.dialSpeed, 66);
    EXPECT_EQ(settings.speakerVolume, 3);  // not in the file: default kept
    EXPECT_STREQ(settings.printerPort, "LPT1");
}

// The x stands where the data bits belong. It is passed over as one token, so the reads after it
// find their own places.
TEST_F(SettingsFile, ADamagedNumberEndsItsReadButNotTheNextOne)
{
    writeFile("COMM.IDX",
              "  300 x 1 EVEN COM1  TONE 4 55 3 30 3 4 WHITE BLUE Yes No 31 0 0 0 0 PAGER C: \x80  LPT3 LPT2");
    loadSettings();
    EXPECT_EQ(settings.baudRate, 300);
    EXPECT_EQ(settings.dataBits, 7);  // unread
    EXPECT_STREQ(settings.parity, "EVEN");
}

// Each 5000-character token must be consumed whole although little of it is kept, or its rest
// would be read as the next field. The lengths checked are what the fields hold: 5 for parity, 15
// for the phone and the log device, 9 for a colour name, 19 for the directory and 20 for the modem
// string.
TEST_F(SettingsFile, OversizedTokensAreCutToTheirFieldAndLaterFieldsStayInPlace)
{
    const std::string huge(5000, 'Z');
    writeFile("COMM.IDX", "  300 7 1 " + huge + " COM2 12345678901234567890 PULSE 2 55 3 30 3 4 " + huge +
                              " RED Yes No 31 0 0 0 0 " + huge + " C: " + huge + "  " + huge + " LPT2");
    loadSettings();
    EXPECT_STREQ(settings.parity, "ZZZZZ");
    EXPECT_STREQ(settings.commPort, "COM2");
    EXPECT_STREQ(settings.hostPhone, "123456789012345");  // no display form: cut to the field
    EXPECT_STREQ(settings.phoneType, "PULSE");
    EXPECT_STREQ(settings.foregroundName, "ZZZZZZZZZ");
    EXPECT_STREQ(settings.backgroundName, "RED");
    EXPECT_EQ(std::string(settings.dataDirectory), std::string(19, 'Z'));
    EXPECT_STREQ(settings.loggedDrive, "C:");
    EXPECT_EQ(std::string(settings.modemInitString), std::string(20, 'Z'));
    EXPECT_EQ(std::string(settings.logDevice), std::string(15, 'Z'));
    EXPECT_STREQ(settings.printerPort, "LPT2");
}

TEST_F(SettingsFile, ANumberOutOfItsRangeKeepsTheDefaultAndTheLaterFieldsStayInPlace)
{
    // Every number of the file set away from its default, so that a value
    // that is not taken shows as the default.
    const std::vector<std::string> valid = {" 1200", "8", "2", "NONE",   "COM2",  "PULSE", "3",       "70",  "1",
                                            "45",    "5", "9", "YELLOW", "BLACK", "No",    "Yes",     "142", "1",
                                            "1",     "1", "1", "PAGES",  "D:",    "AT&F",  "LOG.TXT", "PRN"};
    using Get = int (*)();
    // The token index counts in the list above, which has no host phone: 5 is PULSE and 6 the busy
    // retries. Cases at the limits show the ranges, such as 110 to 19200 for the baud rate. Each
    // lambda reads the global record when called, so it must run after the load.
    const struct {
        size_t token;
        const char* value;
        Get field;
        int expected;
    } cases[] = {
        {0, " -999", [] { return int{settings.baudRate}; }, 300},
        {0, "  109", [] { return int{settings.baudRate}; }, 300},
        {0, "19201", [] { return int{settings.baudRate}; }, 300},
        {0, "  110", [] { return int{settings.baudRate}; }, 110},
        {0, "19200", [] { return int{settings.baudRate}; }, 19200},
        {1, "4", [] { return int{settings.dataBits}; }, 7},
        {1, "9", [] { return int{settings.dataBits}; }, 7},
        {1, "5", [] { return int{settings.dataBits}; }, 5},
        {2, "-27009", [] { return int{settings.stopBits}; }, 1},
        {2, "0", [] { return int{settings.stopBits}; }, 1},
        {2, "3", [] { return int{settings.stopBits}; }, 1},
        {6, "-1", [] { return int{settings.busyRetries}; }, 2},
        {6, "256", [] { return int{settings.busyRetries}; }, 2},
        {6, "0", [] { return int{settings.busyRetries}; }, 0},
        {6, "255", [] { return int{settings.busyRetries}; }, 255},
        {7, "99999999", [] { return int{settings.dialSpeed}; }, 55},
        {8, "4", [] { return int{settings.speakerVolume}; }, 3},
        {8, "-1", [] { return int{settings.speakerVolume}; }, 3},
        {8, "0", [] { return int{settings.speakerVolume}; }, 0},
        {9, "300", [] { return int{settings.waitForCarrier}; }, 30},
        {10, "-1", [] { return int{settings.redialTimeout}; }, -1},  // no pause between redials
        {10, "-999", [] { return int{settings.redialTimeout}; }, -999},
        {10, "-1000", [] { return int{settings.redialTimeout}; }, 3},
        {10, "256", [] { return int{settings.redialTimeout}; }, 3},
        {11, "256", [] { return int{settings.alarmTime}; }, 4},
        {16, "287", [] { return int{settings.screenAttribute}; }, 0x1F},
        {16, "-1", [] { return int{settings.screenAttribute}; }, 0x1F},
        {17, "-1", [] { return int{settings.snowCheck}; }, 0},
        {18, "2", [] { return int{settings.dateFormat}; }, 0},
        {19, "-1", [] { return int{settings.timeFormat}; }, 0},
        {20, "256", [] { return int{settings.logEnabled}; }, 0},
        {20, "9", [] { return int{settings.logEnabled}; }, 0},  // else "Yes" on the form, and nothing logged
        {20, "-1", [] { return int{settings.logEnabled}; }, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tokens = valid;
        tokens[c.token] = c.value;
        std::string line;
        for (const std::string& t : tokens) line += (line.empty() ? "" : " ") + t;
        writeFile("COMM.IDX", line);
        // Without this reset a refused number would show the value taken in the case before, not
        // the default.
        settings = SettingsRecord{};
        loadSettings();
        EXPECT_EQ(c.field(), c.expected) << line;
        // The drive is token 22 and the printer token 25, both behind the last altered number, so
        // they show that the refused token was still consumed.
        EXPECT_STREQ(settings.loggedDrive, "D:") << line;
        EXPECT_STREQ(settings.printerPort, "PRN") << line;
    }
}

// Dashes are put in for seven digits, and for eight or eleven that begin with 1. The field holds
// 15 characters: 1-800-555-1234-99 has 17 and loses its last two.
TEST_F(SettingsFile, AHostPhoneIsKeptInItsDisplayFormOrCutToTheField)
{
    const struct {
        std::string inFile;
        const char* stored;
    } cases[] = {
        {"5551234", "555-1234"},
        {"15551234", "1-555-1234"},
        {"18005551234", "1-800-555-1234"},
        {"555-1234", "555-1234"},
        {"5551234567", "5551234567"},              // no display form: kept as it is
        {"1-800-555-1234-99", "1-800-555-1234-"},  // too long: cut to the field
        {std::string(400, '7'), "777777777777777"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.inFile));
        writeFile("COMM.IDX", "  300 7 1 EVEN COM1 " + c.inFile +
                                  " PULSE 2 55 3 30 3 4 WHITE BLUE Yes No 31 0 0 0 0 "
                                  "PAGER C: \x80  LPT1 LPT2");
        settings = SettingsRecord{};
        loadSettings();
        EXPECT_STREQ(settings.hostPhone, c.stored) << c.inFile.substr(0, 20);
        EXPECT_STREQ(settings.phoneType, "PULSE");
        EXPECT_STREQ(settings.printerPort, "LPT2");
    }
}

// The low three bits give the foreground, 0x08 the intensity, the next three bits the background
// and 0x80 the blink. So 0xC6 is foreground 6 (YELLOW) on background 4 (RED), not intense but
// blinking.
TEST(ColourNames, FromTheAttribute)
{
    settings = SettingsRecord{};
    settings.screenAttribute = 0x1F;
    setColourNamesFromAttribute();
    EXPECT_STREQ(settings.foregroundName, "WHITE");
    EXPECT_STREQ(settings.backgroundName, "BLUE");
    EXPECT_STREQ(settings.intenseName, "Yes");
    EXPECT_STREQ(settings.blinkName, "No");
    settings.screenAttribute = 0xC6;
    setColourNamesFromAttribute();
    EXPECT_STREQ(settings.foregroundName, "YELLOW");
    EXPECT_STREQ(settings.backgroundName, "RED");
    EXPECT_STREQ(settings.intenseName, "No");
    EXPECT_STREQ(settings.blinkName, "Yes");
    // This test has no fixture, so it puts the global record back itself for whatever runs next.
    settings = SettingsRecord{};
}
