/*
 * Drives the settings form on the headless bench: a test queues keys, runs settingsScreen, and
 * then reads the screen cells, the beep count, the status line, the clock and the global settings
 * record. Most tests are tables whose cases first call fresh(), then set a starting value, then
 * open the form, because the record and the screen are shared program state. A run that ends with
 * the form still open is normal here and lets a test look at a half-finished entry. The last tests
 * reach the form through programEntry and break out of it with Ctrl-Break.
 */
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/startup.h"
#include "comm/modem.h"
#include "common/settings_record.h"
#include "common/two_digit_year.h"
#include "harness.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/header_rows.h"
#include "screen/screen.h"
#include "settings/settings_file.h"
#include "settings/settings_screen.h"

namespace {

// The baud rate takes the first five characters, so a test can swap in another rate with substr(5)
// and keep the rest.
const std::string defaultLine =
    std::string("  300 7 1 EVEN Com1  TONE 2 55 3 30 3 4 White Red Yes No 31 0 0 0 0 PAGER C: ") + "\x80" +
    "  LPT1 LPT1";

// Field positions in the ring, as the arrows reach them from BAUD RATE.
// clang-format off
enum Field {
    // Fields 0 to 14 run down the left column and 15 to 29 down the right one. fieldRow and
    // fieldCol compute screen positions from these numbers, so a new field must be numbered by its
    // place on the screen.
    baud = 0, dataBitsField = 1, stopBitsField = 2, parityField = 3, commPortField = 4, hostPhoneField = 5,
    foreground = 6, intensity = 7, snow = 8, date = 9, timeField = 10, logField = 11, drive = 12, modemString = 13,
    screenBlankField = 14, busy = 15, dialSpeedField = 16, speaker = 17, carrier = 18, redial = 19, phoneTypeField = 20,
    background = 21, blink = 22, alarmField = 23, dateFormatField = 24, timeFormatField = 25, printer = 26,
    directory = 27, logDeviceField = 28, exitField = 29,
};
// clang-format on

int fieldRow(int index) { return 6 + index % 15; }
// The speaker volume, field 17, lands on row 6 + 17 % 15 = 8 and column 60, which is where the
// label test finds High.
int fieldCol(int index) { return index < 15 ? 20 : 60; }

// Gives as many Down keys as asked for, and an empty string for 0. Counted from BAUD RATE it
// reaches the field of that number; a difference of two field numbers moves on from wherever the
// highlight stands.
std::string downTo(int index)
{
    std::string keys;
    for (int i = 0; i < index; ++i) keys += keys::Down;
    return keys;
}

}  // namespace

// Fixture that turns typed keys into a run of the form and field numbers into what stands on the
// screen. Its helpers hold no settings of their own: values under test live in the global record.
class SettingsForm : public HeadlessTest {
protected:
    // Opens the form with the keys typed; true when it was left.
    bool form(const std::string& typed)
    {
        // The keys are queued first because settingsScreen keeps control until it is left. If the
        // run ends before that, the assignment to result never happens and it keeps its earlier
        // value.
        type(typed);
        return run([&] { result = settingsScreen(); });
    }
    // The same, with more keys typed a moment after the first ones (entries
    // that drop keys typed ahead).
    bool form(const std::string& typed, const std::string& later)
    {
        // The delayed keys are arranged before the form opens, since nothing after form() runs
        // until the run is over.
        typeAfter(10, later);
        return form(typed);
    }
    // Puts the program and the bench back for the next case of a table.
    void fresh()
    {
        // The beep count belongs to the bench and is cleared separately. Files written by an
        // earlier case stay, so a test that depends on a missing file must remove it itself.
        resetProgramState();
        machine.beeps = 0;
    }
    // The value shown for a field, without trailing blanks.
    std::string shown(int index) const
    {
        // Twenty columns from column 60 reach the last column of the 80-column screen. Trimming
        // lets a short value be compared directly, and an empty field reads as an empty string.
        std::string text = textAt(fieldRow(index), fieldCol(index), 20);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    // Row 24 carries prompts and refusals; it reads as an empty string once it has been cleared.
    std::string statusLine() const { return trimmedRow(24); }

    // Holds what settingsScreen returned, and stays 0 while no run in the test has left the form.
    int result = 0;
};

// No keys are typed, so this is the form as first drawn. The values appear as stored or in mixed
// case, such as High and Com1; a step later writes texts like HIGH in capitals.
TEST_F(SettingsForm, LabelsAndDefaultValuesInTheirColumns)
{
    EXPECT_FALSE(form(""));
    const struct {
        int row, col;
        const char* text;
    } cells[] = {
        // clang-format off
        {6, 2, "BAUD RATE"},       {6, 20, "300"},          {6, 40, "Busy Retries"}, {6, 60, "2"},
        {7, 40, "Modem Dial Speed"}, {7, 60, "55"},         {8, 40, "Speaker Volume"}, {8, 60, "High"},
        {9, 2, "PARITY ENABLED"},  {9, 20, "EVEN"},         {10, 20, "Com1"},        {11, 40, "PHONE TYPE"},
        {11, 60, "TONE"},          {12, 2, "Foregnd Color"}, {12, 20, "White"},      {12, 40, "Backrd Color"},
        {12, 60, "Red"},           {13, 2, "Intense Foregnd"}, {13, 20, "Yes"},      {13, 40, "Blink Foregnd"},
        {13, 60, "No"},            {14, 2, "Snow"},         {14, 20, "No"},          {14, 40, "Alarm Time"},
        {15, 2, "Date"},           {15, 20, "December 16, 2026"}, {15, 60, "MM/DD/YY"}, {16, 2, "Time"},
        {16, 20, "9:30:00 AM"},    {16, 60, "12 Hour"},     {17, 2, "Log"},          {17, 40, "Printer"},
        {17, 60, "LPT1"},          {18, 2, "Logged Drive"}, {18, 20, "C:"},          {18, 40, "QUILLBEAM Directory"},
        {18, 60, "PAGER"},         {19, 2, "ModemInitString"}, {19, 40, "Log"},      {19, 60, "LPT1"},
        {20, 2, "Screen Blank"},   {20, 20, "No"},          {20, 40, "Exit"},
    };
    // clang-format on
    for (const auto& c : cells)
        EXPECT_EQ(textAt(c.row, c.col, static_cast<int>(std::strlen(c.text))), c.text) << c.text;
    // Taking the row from column 40 to its end shows that Exit has no value beside it.
    EXPECT_EQ(trimmedRow(20).substr(40), "Exit");
    // BAUD RATE highlighted over its width plus one, from one column left.
    EXPECT_EQ(attrAt(6, 18), 0x1F);
    // 0x79 is 0x1F with the two colours swapped and the intensity kept: foreground 7 becomes the
    // background and background 1 the foreground.
    for (int col = 19; col <= 26; ++col) EXPECT_EQ(attrAt(6, col), 0x79) << col;
    EXPECT_EQ(attrAt(6, 27), 0x1F);
    EXPECT_EQ(attrAt(6, 2), 0x1F);
}

// Up and Down follow the numbers and wrap between 29 and 0, while Left and Right both jump to the
// other column on the same row. From BAUD RATE, Up gives Exit (29) and Left from there gives 29 -
// 15 = 14, Screen Blank.
TEST_F(SettingsForm, TheArrowsMoveThroughARingOfThirty)
{
    const struct {
        std::string keys;
        int field;
        // clang-format off
    } cases[] = {
        {keys::Up, exitField},      {keys::Up + keys::Down, baud},    {keys::Right, busy},
        {keys::Left, busy},         {downTo(14), screenBlankField},   {downTo(15), busy},
        {keys::Right + keys::Right, baud}, {keys::Up + keys::Up, logDeviceField},
        {keys::Right + keys::Up, screenBlankField}, {keys::Up + keys::Left, screenBlankField},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        fresh();
        EXPECT_FALSE(form(c.keys));
        EXPECT_EQ(currentSettingsField(), c.field);
        EXPECT_EQ(attrAt(fieldRow(c.field), fieldCol(c.field)), 0x79) << c.field;
        // When the keys end on BAUD RATE it is rightly still highlighted, so the check for the
        // plain attribute is skipped.
        if (c.field != baud) {
            EXPECT_EQ(attrAt(6, 20), 0x1F) << "the field left is repainted";
        }
    }
}

// Enter on BAUD RATE and on Busy Retries does nothing, not even a beep, and as the form is not
// left no file is written and the modem is not opened. Leaving through Exit does all of this in
// one go.
TEST_F(SettingsForm, EnterLeavesOnlyFromExitAndAppliesSavesAndRebuilds)
{
    EXPECT_FALSE(form(keys::Enter + keys::Right + keys::Enter));
    EXPECT_FALSE(exists("COMM.IDX"));
    EXPECT_EQ(machine.beeps, 0);
    EXPECT_EQ(modem.opens, 0);

    EXPECT_TRUE(form(keys::CtrlLeft + keys::Up + keys::Enter));  // 300 down to 150 baud, then Exit
    EXPECT_EQ(result, 1);
    EXPECT_EQ(clockState.settingsScreenActive, 0);
    EXPECT_EQ(modem.opens, 1);  // the port programmed from the new settings
    EXPECT_EQ(modem.line.baudRate, 150);
    EXPECT_EQ(readFile("COMM.IDX"), "  150" + defaultLine.substr(5));
    // rfind with position 0 can match at the start alone, so this asks whether the command begins
    // with AT.
    EXPECT_EQ(std::string(serialPort.modemInitCommand).rfind("AT", 0), 0u);  // the modem command rebuilt

    fresh();
    EXPECT_TRUE(form(keys::Up + "x"));  // any key handed to Exit leaves
}

// s and Ctrl-Left halve the rate, t and Ctrl-Right double it, and the ends wrap between 110 and
// 19200. A rate off the usual series is treated alike, 1000 giving 500 or 2000, and a stored 0
// steps to a valid rate.
TEST_F(SettingsForm, BaudRateSteps)
{
    const struct {
        int from;
        std::string key;
        int to;
    } cases[] = {
        // clang-format off
        {9600, keys::CtrlRight, 19200}, {19200, keys::CtrlRight, 110}, {110, keys::CtrlLeft, 19200},
        {300, "s", 150},                {300, "t", 600},               {0, "s", 110},
        {0, "t", 150},                  {1000, "s", 500},              {1000, "t", 2000},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << testing::PrintToString(c.key));
        fresh();
        // The starting value goes in after fresh(), which would otherwise wipe it, and before the
        // form opens and draws it.
        settings.baudRate = static_cast<int16_t>(c.from);
        EXPECT_FALSE(form(c.key));
        EXPECT_EQ(settings.baudRate, c.to) << c.from << " " << c.key;
        EXPECT_EQ(shown(baud), std::to_string(c.to));
    }
}

// Steps wrap at the ends of a range that can be narrower than the one for typing: busy retries
// steps from 9 to 0, although a typed 255 is accepted. The member pointer lets one loop set and
// check different fields of the record.
TEST_F(SettingsForm, NumberFieldSteps)
{
    const struct {
        int field;
        int16_t SettingsRecord::*member;
        int from;
        std::string key;
        int to;
        const char* text;
    } cases[] = {
        {dataBitsField, &SettingsRecord::dataBits, 5, "s", 8, "8"},
        {dataBitsField, &SettingsRecord::dataBits, 8, "t", 5, "5"},
        {dataBitsField, &SettingsRecord::dataBits, 7, keys::CtrlLeft, 6, "6"},
        {stopBitsField, &SettingsRecord::stopBits, 1, "s", 2, "2"},
        {stopBitsField, &SettingsRecord::stopBits, 2, "t", 1, "1"},
        {stopBitsField, &SettingsRecord::stopBits, 2, "s", 1, "1"},
        {busy, &SettingsRecord::busyRetries, 0, "s", 9, "9"},
        {busy, &SettingsRecord::busyRetries, 9, "t", 0, "0"},
        {busy, &SettingsRecord::busyRetries, 2, "t", 3, "3"},
        {dialSpeedField, &SettingsRecord::dialSpeed, 0, "s", 99, "99"},
        {dialSpeedField, &SettingsRecord::dialSpeed, 99, "t", 0, "0"},
        {carrier, &SettingsRecord::waitForCarrier, 99, keys::CtrlRight, 0, "0"},
        {redial, &SettingsRecord::redialTimeout, 0, "s", 99, "99"},
        {redial, &SettingsRecord::redialTimeout, -1, "s", 99, "99"},  // a stored -1 steps into the range
        {redial, &SettingsRecord::redialTimeout, -1, "t", 0, "0"},
        {alarmField, &SettingsRecord::alarmTime, 255, "t", 0, "0"},
        {alarmField, &SettingsRecord::alarmTime, 0, "s", 255, "255"},
        {speaker, &SettingsRecord::speakerVolume, 3, "t", 0, "NO"},
        {speaker, &SettingsRecord::speakerVolume, 0, "s", 3, "HIGH"},
        {speaker, &SettingsRecord::speakerVolume, 1, "t", 2, "MEDIUM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " from " << c.from << " "
                                        << testing::PrintToString(c.key));
        fresh();
        settings.*c.member = static_cast<int16_t>(c.from);
        EXPECT_FALSE(form(downTo(c.field) + c.key));
        EXPECT_EQ(settings.*c.member, c.to) << c.field << " from " << c.from;
        // The text is compared apart from the number because the speaker volume shows a word: 0 is
        // NO, 2 MEDIUM and 3 HIGH.
        EXPECT_EQ(shown(c.field), c.text);
    }
}

// The first key typed on a number field opens the entry and is also its first character, so 2400
// needs no extra key. Esc drops what was typed and the old value stays.
TEST_F(SettingsForm, TypedNumbersChangeOnlyTheirField)
{
    const struct {
        int field;
        int16_t SettingsRecord::*member;
        std::string typed;
        int expected;
    } cases[] = {
        {baud, &SettingsRecord::baudRate, "2400\r", 2400},
        {baud, &SettingsRecord::baudRate, "96" + keys::Esc, 300},
        {busy, &SettingsRecord::busyRetries, "12\r", 12},
        {busy, &SettingsRecord::busyRetries, "abc\r", 0},  // a text that is no number counts as 0
        {speaker, &SettingsRecord::speakerVolume, "low\r", 1},
        {speaker, &SettingsRecord::speakerVolume, "LOUD\r", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " " << testing::PrintToString(c.typed));
        fresh();
        EXPECT_FALSE(form(downTo(c.field) + c.typed));
        EXPECT_EQ(settings.*c.member, c.expected) << c.typed;
        // Data bits and stop bits follow the baud rate in the settings, so they are watched for an
        // entry that spills over its own field.
        EXPECT_EQ(settings.dataBits, 7);
        EXPECT_EQ(settings.stopBits, 1);
        EXPECT_EQ(machine.beeps, 0);
    }
    EXPECT_EQ(shown(speaker), "HIGH");
}

// A number is judged at its full size before it is stored in 16 bits. Where two beeps are
// expected, one comes from Enter in a full field and the other from the refusal. The redial pause
// is stricter here than in the file, which may hold values such as -999 or 255.
TEST_F(SettingsForm, ATypedNumberOutsideItsRangeIsRefusedWithABeep)
{
    const struct {
        int field;
        int16_t SettingsRecord::*member;
        std::string typed;
        int expected;  // the old value when the number is refused
        int beeps;
    } cases[] = {
        {baud, &SettingsRecord::baudRate, "109\r", 300, 1},
        {baud, &SettingsRecord::baudRate, "19201\r", 300, 1},
        {baud, &SettingsRecord::baudRate, "-9999\r", 300, 1},
        {baud, &SettingsRecord::baudRate, "123456\r", 300, 1},  // would be -7616 in 16 bits
        {baud, &SettingsRecord::baudRate, "65836\r", 300, 1},   // would wrap round to 300
        {baud, &SettingsRecord::baudRate, "abc\r", 300, 1},
        {baud, &SettingsRecord::baudRate, "110\r", 110, 0},
        {baud, &SettingsRecord::baudRate, "19200\r", 19200, 0},
        {dataBitsField, &SettingsRecord::dataBits, "4\r", 7, 1},
        {dataBitsField, &SettingsRecord::dataBits, "9\r", 7, 1},
        {dataBitsField, &SettingsRecord::dataBits, "5\r", 5, 0},
        {stopBitsField, &SettingsRecord::stopBits, "0\r", 1, 1},
        {stopBitsField, &SettingsRecord::stopBits, "3\r", 1, 1},
        {stopBitsField, &SettingsRecord::stopBits, "-27009\r", 1, 2},  // Enter beeps in a full field too
        {stopBitsField, &SettingsRecord::stopBits, "2\r", 2, 0},
        {busy, &SettingsRecord::busyRetries, "-5\r", 2, 1},
        {busy, &SettingsRecord::busyRetries, "-1\r", 2, 1},
        {busy, &SettingsRecord::busyRetries, "256\r", 2, 1},
        {busy, &SettingsRecord::busyRetries, "255\r", 255, 0},
        {dialSpeedField, &SettingsRecord::dialSpeed, "1000\r", 55, 2},
        {carrier, &SettingsRecord::waitForCarrier, "-1\r", 30, 1},
        {redial, &SettingsRecord::redialTimeout, "999\r", 3, 1},
        {redial, &SettingsRecord::redialTimeout, "-1\r", 3, 1},  // only COMM.IDX may hold a negative pause
        {alarmField, &SettingsRecord::alarmTime, "256\r", 4, 1},
        {alarmField, &SettingsRecord::alarmTime, "0\r", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " " << testing::PrintToString(c.typed));
        fresh();
        EXPECT_FALSE(form(downTo(c.field) + c.typed));
        EXPECT_EQ(settings.*c.member, c.expected) << c.field << " " << c.typed;
        // After a refusal the field must show the old number again, not the text that was typed.
        EXPECT_EQ(shown(c.field), std::to_string(c.expected));
        EXPECT_EQ(machine.beeps, c.beeps) << c.field << " " << c.typed;
    }
}

TEST_F(SettingsForm, ALongEntryStaysWithinItsField)
{
    // Each field given 10 KB of typing and Enter: the screen may change in
    // the field's value area (19 columns, or the width when that is more),
    // on the status line, and where the clock writes the date and time;
    // nowhere else.
    const std::string tenKilobytes(10240, '7');
    // Exit is left out because any key handed to it closes the form. The other fields each get two
    // runs: one without typing to record the screen, and one with the long entry to compare
    // against it.
    for (int field = 0; field < exitField; ++field) {
        fresh();
        EXPECT_FALSE(form(downTo(field)));
        std::vector<std::string> before;
        // Rows 0 to 23 are recorded; row 24 is the status line, which the entry may change.
        for (int r = 0; r < 24; ++r) before.push_back(row(r));

        fresh();
        EXPECT_FALSE(form(downTo(field) + tenKilobytes + "\r"));
        // The modem string is the one field allowed 20 columns; the rest may use 19.
        const int valueEnd = fieldCol(field) + (field == modemString ? 20 : 19);
        for (int r = 0; r < 24; ++r) {
            for (int c = 0; c < 80; ++c) {
                const bool valueArea = r == fieldRow(field) && c >= fieldCol(field) && c < valueEnd;
                // Columns 20 to 38 of the date and time rows are skipped for whichever field is
                // tested, since the clock can rewrite them between the two runs.
                const bool clock = (r == fieldRow(date) || r == fieldRow(timeField)) && c >= 20 && c < 39;
                if (valueArea || clock) continue;
                const auto at = [](const std::string& text, int col) { return text[static_cast<size_t>(col)]; };
                EXPECT_EQ(at(row(r), c), at(before[static_cast<size_t>(r)], c))
                    << "field " << field << " wrote at (" << r << ", " << c << ")";
            }
        }
    }
}

// The typing attribute 0xF9 is the highlight 0x79 with the blink bit 0x80 added. The first run
// stops in the middle of the entry, the second finishes it with Enter.
TEST_F(SettingsForm, AValueIsTypedInTheBlinkingAttribute)
{
    EXPECT_FALSE(form("24"));
    // The first key clears the old 300; otherwise the field would read 240.
    EXPECT_EQ(textAt(6, 20, 7), "24     ");
    EXPECT_EQ(attrAt(6, 20), 0xF9);
    EXPECT_EQ(attrAt(6, 21), 0xF9);
    EXPECT_EQ(statusLine(), "Strike Enter key when completed");
    // The run ended with the entry still open, so the attribute has to be put back on the way out
    // of an unfinished entry as well.
    EXPECT_EQ(settings.screenAttribute, 0x1F) << "restored however the entry ends";

    fresh();
    EXPECT_FALSE(form("24\r"));
    EXPECT_EQ(attrAt(6, 20), 0x79);
    EXPECT_EQ(statusLine(), "");
}

// Parity steps inside an entry that lasts until Enter or Esc, and Esc keeps the choice reached:
// from EVEN, s gives NONE, x is ignored and the second s gives Odd. Ports and drives step at once.
// Drives wrap between A: and Z:, and a typed letter is completed to a capital with a colon.
TEST_F(SettingsForm, TextFieldSteps)
{
    const struct {
        int field;
        // The texts are arrays of different sizes, which no single member pointer type could
        // cover, so each case gives a function that returns the address.
        char* (*value)();
        const char* from;
        std::string keys;
        const char* to;
    } cases[] = {
        {parityField, [] { return settings.parity; }, "EVEN", "s\r", "NONE"},
        {parityField, [] { return settings.parity; }, "NONE", "s\r", "Odd"},
        {parityField, [] { return settings.parity; }, "ODD", "s\r", "Even"},
        {parityField, [] { return settings.parity; }, "NONE", "t\r", "Even"},
        {parityField, [] { return settings.parity; }, "EVEN", "tt\r", "NONE"},
        {parityField, [] { return settings.parity; }, "EVEN", "sxs" + keys::Esc, "Odd"},
        {parityField, [] { return settings.parity; }, "EVEN", "xs\r", "NONE"},
        {commPortField, [] { return settings.commPort; }, "Com1", "s", "COM2"},
        {commPortField, [] { return settings.commPort; }, "COM2", "s", "COM1"},
        {commPortField, [] { return settings.commPort; }, "COM3", "s", "COM2"},
        {commPortField, [] { return settings.commPort; }, "COM1", "t", "COM2"},
        {commPortField, [] { return settings.commPort; }, "COM2", "t", "COM1"},
        {commPortField, [] { return settings.commPort; }, "COM3", keys::CtrlRight, "COM4"},
        {printer, [] { return settings.printerPort; }, "PRN", "t", "LPT1"},
        {printer, [] { return settings.printerPort; }, "LPT1", "s", "LPT2"},
        {printer, [] { return settings.printerPort; }, "LPT3", "t", "LPT4"},
        {phoneTypeField, [] { return settings.phoneType; }, "PULSE", "s", "TONE"},
        {phoneTypeField, [] { return settings.phoneType; }, "pulse", "t", "TONE"},
        {phoneTypeField, [] { return settings.phoneType; }, "TONE", "s", "PULSE"},
        {phoneTypeField, [] { return settings.phoneType; }, "TONE", "x", "TONE"},
        {drive, [] { return settings.loggedDrive; }, "A:", "s", "Z:"},
        {drive, [] { return settings.loggedDrive; }, "Z:", "t", "A:"},
        {drive, [] { return settings.loggedDrive; }, "C:", "s", "B:"},
        {drive, [] { return settings.loggedDrive; }, "C:", "z\r", "Z:"},
        {drive, [] { return settings.loggedDrive; }, "C:", "d\\\r", "D:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << testing::PrintToString(c.keys));
        fresh();
        // strcpy does not know the size of the array it writes to, so a new case must use a text
        // that fits its field.
        std::strcpy(c.value(), c.from);
        EXPECT_FALSE(form(downTo(c.field) + c.keys));
        EXPECT_STREQ(c.value(), c.to) << c.field << " from " << c.from;
        EXPECT_EQ(shown(c.field), c.to);
    }
}

// The log field flips on any of the keys tried here, x included, while the date format ignores x
// and stays at 0.
TEST_F(SettingsForm, TogglesAndTheirTexts)
{
    const struct {
        int field;
        std::string key;
        int16_t SettingsRecord::*member;
        int expected;
        const char* text;
    } cases[] = {
        {dateFormatField, "s", &SettingsRecord::dateFormat, 1, "DD/MM/YY"},
        {dateFormatField, "x", &SettingsRecord::dateFormat, 0, "MM/DD/YY"},
        {timeFormatField, "t", &SettingsRecord::timeFormat, 1, "24 Hour"},
        {logField, "x", &SettingsRecord::logEnabled, 1, "Yes"},
        {logField, keys::CtrlLeft, &SettingsRecord::logEnabled, 1, "Yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " " << testing::PrintToString(c.key));
        fresh();
        EXPECT_FALSE(form(downTo(c.field) + c.key));
        EXPECT_EQ(settings.*c.member, c.expected) << c.field;
        EXPECT_EQ(shown(c.field), c.text);
    }
    // Screen Blank is tested apart from the table; the line in COMM.IDX has no place for it.
    fresh();
    EXPECT_FALSE(form(downTo(screenBlankField) + "t"));
    EXPECT_EQ(settings.screenBlank, 1);
    EXPECT_EQ(shown(screenBlankField), "Yes");
}

// Date and time entries drop keys typed ahead, so their text goes in the later part and arrives
// once the entry is open. The other fields take everything at once.
TEST_F(SettingsForm, RefusedEntriesShowTheirTextBeepAndKeepTheOldValue)
{
    const struct {
        int field;
        std::string keys, later;
        const char* message;
    } cases[] = {
        {commPortField, "COM7\r", "", "Not A COMM Port"},   {printer, "LPT9\r", "", "Not A Printer Port"},
        {printer, "COM1\r", "", "Not A Printer Port"},      {drive, "1\r", "", "Illegal Drive "},
        {snow, "s", "", "Used for CGA Terminals only"},     {date, "x", "13/01/26\r", "Illegal date entered"},
        {date, "x", "1/1/100\r", "Illegal date entered"},   {date, "x", "12/31\r", "Illegal date entered"},
        {timeField, "x", "1:30\r", "Illegal time entered"}, {timeField, "x", "13:30 pm\r", "Illegal time entered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " " << testing::PrintToString(c.keys + c.later));
        fresh();
        // The whole settings line is compared before and after, so a refused entry that disturbs a
        // neighbouring field is noticed too.
        const std::string before = formatSettingsLine();
        EXPECT_FALSE(form(downTo(c.field) + c.keys, c.later));
        EXPECT_EQ(row(24).substr(0, std::strlen(c.message)), c.message) << c.keys << c.later;
        EXPECT_EQ(machine.beeps, 1) << c.keys << c.later;
        EXPECT_EQ(formatSettingsLine(), before);
        const DosDateTime now = dosNow();
        // The date is packed into one number for a single comparison: 2026 * 10000 + 12 * 100 +
        // 16. The time below is packed the same way, 9:30 giving 930.
        EXPECT_EQ(now.year * 10000 + now.month * 100 + now.day, 20261216);
        EXPECT_EQ(now.hour * 100 + now.minute, 930);
    }
    fresh();
    // Port names are accepted in small letters and kept as typed. The second downTo moves 26 - 4 =
    // 22 fields on from the port to the printer.
    EXPECT_FALSE(form(downTo(commPortField) + "com3\r" + downTo(printer - commPortField) + "prn\r"));
    EXPECT_STREQ(settings.commPort, "com3");
    EXPECT_STREQ(settings.printerPort, "prn");
    EXPECT_EQ(machine.beeps, 0);
}

// The background sits in bits 4 to 6, so a step down from 1 to 0 turns 0x1F into 0x0F. In the
// table the foreground steps up from 7 to 0 and gives 0x18, and blink adds 0x80 and gives 0x9F.
// The key x leaves the intensity alone.
TEST_F(SettingsForm, AColourStepRecoloursTheWholeScreenAtOnce)
{
    EXPECT_FALSE(form(downTo(background) + "s"));  // blue down to black
    EXPECT_EQ(settings.screenAttribute, 0x0F);
    EXPECT_STREQ(settings.backgroundName, "BLACK");
    EXPECT_EQ(shown(background), "BLACK");
    // The points are spread over the screen, and the last two are the cells just left and right of
    // the highlight, columns 58 and 71.
    for (auto [r, c] : {std::pair{0, 0}, {6, 2}, {6, 20}, {24, 79}, {12, 58}, {12, 71}})
        EXPECT_EQ(attrAt(r, c), 0x0F) << r << "," << c;
    for (int col = 59; col <= 70; ++col) EXPECT_EQ(attrAt(12, col), 0x78) << col;

    const struct {
        int field;
        std::string key;
        uint8_t attribute;
        const char* text;
    } cases[] = {
        {foreground, "t", 0x18, "BLACK"}, {foreground, "s", 0x1E, "YELLOW"}, {intensity, "s", 0x17, "NO"},
        {blink, "t", 0x9F, "YES"},        {intensity, "x", 0x1F, "Yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " " << testing::PrintToString(c.key));
        fresh();
        EXPECT_FALSE(form(downTo(c.field) + c.key));
        EXPECT_EQ(settings.screenAttribute, c.attribute) << c.field << c.key;
        EXPECT_EQ(shown(c.field), c.text);
        EXPECT_EQ(attrAt(0, 0), c.attribute);
    }
}

// The refusal covers the two colour fields. Blink is a bit of its own and still works: 0x07
// becomes 0x87.
TEST_F(SettingsForm, AMonochromeDisplayRefusesColoursButNotBlink)
{
    for (int field : {foreground, background}) {
        fresh();
        // Both values must be set after fresh(), which puts the program state back.
        screenState.colourDisplay = 0;
        settings.screenAttribute = 0x07;
        EXPECT_FALSE(form(downTo(field) + "s"));
        EXPECT_EQ(statusLine(), "Sorry... You do Not have a color terminal, Press any key to continue");
        EXPECT_EQ(machine.beeps, 1);
        EXPECT_EQ(settings.screenAttribute, 0x07);
    }
    fresh();
    screenState.colourDisplay = 0;
    settings.screenAttribute = 0x07;
    EXPECT_FALSE(form(downTo(blink) + "s"));
    EXPECT_EQ(settings.screenAttribute, 0x87);
}

// The first key, x, opens the entry and is not part of the number. Enter on an empty entry clears
// the stored phone, and a blank or a letter refuses it. The entry takes 16 characters, one more
// than can be stored: of 400 nines 384 beep, then Enter in the full field and the refusal add two,
// which makes 386.
TEST_F(SettingsForm, HostPhoneEntry)
{
    const struct {
        std::string typed;
        const char* stored;
        int beeps;
    } cases[] = {
        {"x5551234\r", "555-1234", 0},
        {"x15551234\r", "1-555-1234", 0},
        {"x\r", "", 0},
        {"x555 1234\r", "555-0000", 1},
        {"xA5551234\r", "555-0000", 1},
        {"x555" + keys::Esc, "555-0000", 0},
        {"x5551234567\r", "5551234567", 0},                     // no display form: kept as typed
        {"x123456789012345\r", "123456789012345", 0},           // as long as the field holds
        {"x1234567890123456\r", "555-0000", 2},                 // one more: refused, after the full field's beep
        {"x" + std::string(400, '9') + "\r", "555-0000", 386},  // pasted: each key past the field beeps
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        fresh();
        copyField(settings.hostPhone, "555-0000");
        EXPECT_FALSE(form(downTo(hostPhoneField) + c.typed));
        EXPECT_STREQ(settings.hostPhone, c.stored) << c.typed;
        EXPECT_EQ(shown(hostPhoneField), c.stored);
        EXPECT_EQ(machine.beeps, c.beeps) << c.typed;
    }
    // Stopped in mid-entry, the phone shows its own prompt and is typed in the steady highlight
    // 0x79, without the blink used for the baud rate.
    fresh();
    EXPECT_FALSE(form(downTo(hostPhoneField) + "x555"));
    EXPECT_EQ(statusLine(), "Enter Host Phone Number:");
    EXPECT_EQ(textAt(11, 20, 3), "555");
    EXPECT_EQ(attrAt(11, 20), 0x79);
}

// Modem text is turned into capitals, loses its blanks and is cut after 20 characters without a
// beep, and an arrow key inside it is ignored. The directory is stricter: a blank inside the name
// or an empty name is refused with a beep and the old one stays.
TEST_F(SettingsForm, ModemStringAndDirectoryEntries)
{
    const struct {
        int field;
        std::string typed;
        char* (*value)();
        const char* stored;
        int beeps;
    } cases[] = {
        {modemString, "xat&f m1\r", [] { return settings.modemInitString; }, "AT&FM1", 0},
        {modemString, "xat" + keys::Up + "z\r", [] { return settings.modemInitString; }, "ATZ", 0},
        {modemString, "xabcdefghijklmnopqrstuvwxy\r", [] { return settings.modemInitString; }, "ABCDEFGHIJKLMNOPQRST",
         0},
        {modemString, "xatz" + keys::Esc, [] { return settings.modemInitString; }, "ATX", 0},
        {directory, "xMYDIR\r", [] { return settings.dataDirectory; }, "MYDIR", 0},
        {directory, "xMY DIR\r", [] { return settings.dataDirectory; }, "PAGER", 1},
        {directory, "x\r", [] { return settings.dataDirectory; }, "PAGER", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " " << testing::PrintToString(c.typed));
        fresh();
        // Set to a text of its own so that the Esc case can tell a kept value from an emptied one.
        copyField(settings.modemInitString, "ATX");
        EXPECT_FALSE(form(downTo(c.field) + c.typed));
        EXPECT_STREQ(c.value(), c.stored) << c.typed;
        EXPECT_EQ(shown(c.field), c.stored);
        EXPECT_EQ(machine.beeps, c.beeps) << c.typed;
    }
}

// Steps alternate between Printer and Disk. Enter on Printer stores the current printer port, and
// Enter on Disk asks for a file name, so ss followed by Enter leads to the name entry. Names with
// a blank or a path, and empty ones, are refused and the old device stays.
TEST_F(SettingsForm, LogDeviceChoosesPrinterOrDisk)
{
    const struct {
        const char* from;
        std::string typed;
        const char* stored;
        int beeps;
    } cases[] = {
        {"LPT1", "s\r", "LPT2", 0},
        {"LPT1", "ss\rPAGES.LOG\r", "PAGES.LOG", 0},
        {"Printer", "t\rLOG\r", "LOG", 0},  // the first step gives Disk when the field reads Printer
        {"LPT1", "x\r", "LPT1", 0},         // Enter before any step keeps it
        {"LPT1", "s" + keys::Esc, "LPT1", 0},
        {"LPT1", "ss\rPAG" + keys::Esc, "LPT1", 0},
        {"LPT1", "ss\rMY LOG\r", "LPT1", 1},
        {"LPT1", "ss\r\r", "LPT1", 1},
        {"LPT1", "ss\r../PAGER.LOG\r", "LPT1", 1},  // the log is a file of the data directory
        {"LPT1", "ss\r/dev/full\r", "LPT1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << testing::PrintToString(c.typed));
        fresh();
        // The printer port differs from the LPT1 in the log field, so that taking Printer shows as
        // LPT2 and keeping the old value as LPT1.
        copyField(settings.printerPort, "LPT2");
        copyField(settings.logDevice, c.from);
        EXPECT_FALSE(form(downTo(logDeviceField) + c.typed));
        EXPECT_STREQ(settings.logDevice, c.stored) << c.typed;
        EXPECT_EQ(shown(logDeviceField), c.stored);
        EXPECT_EQ(machine.beeps, c.beeps) << c.typed;
    }
    // Before Enter the field shows the choice itself and not yet the port it stands for.
    fresh();
    EXPECT_FALSE(form(downTo(logDeviceField) + "s"));
    EXPECT_EQ(shown(logDeviceField), "Printer");
    fresh();
    // Choosing Disk empties the field, ready for the name.
    EXPECT_FALSE(form(downTo(logDeviceField) + "ss\r"));
    EXPECT_EQ(shown(logDeviceField), "");
    EXPECT_EQ(statusLine(), "Enter Filename:");
}

// Years 90 to 99 belong to the 1900s and 0 to 89 to the 2000s, so 89 is 2089 and 90 is 1990. A
// number that does not fit two digits gives -1.
TEST_F(SettingsForm, TwoDigitYears)
{
    const struct {
        int yy, year;
    } cases[] = {{0, 2000}, {26, 2026}, {89, 2089}, {90, 1990}, {99, 1999}, {100, -1}, {-1, -1}};
    for (const auto& c : cases) EXPECT_EQ(fullYearFromTwoDigits(c.yy), c.year) << c.yy;
}

// Format 0 reads the month first and format 1 the day first. Slashes and blanks both separate, and
// a doubled slash counts as one. A date of the right shape that does not exist, such as February
// 30, leaves the clock at 16 December 2026 without a beep, unlike a text of the wrong shape.
TEST_F(SettingsForm, DateEntrySetsTheProgramsClock)
{
    const struct {
        int format;
        const char* typed;
        int year, month, day;
    } cases[] = {
        {0, "12/31/99", 1999, 12, 31}, {0, "01/02/26", 2026, 1, 2}, {0, "12/31/89", 2089, 12, 31},
        {0, "1//2//99", 1999, 1, 2},   {0, "7 4 00", 2000, 7, 4},   {1, "31/12/99", 1999, 12, 31},
        {0, "02/30/26", 2026, 12, 16},  // the clock refuses it, silently
        {0, "00/10/26", 2026, 12, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        settings.dateFormat = static_cast<int16_t>(c.format);
        EXPECT_FALSE(form(downTo(date) + "x", std::string(c.typed) + "\r"));
        const DosDateTime now = dosNow();
        EXPECT_EQ(now.year, c.year) << c.typed;
        EXPECT_EQ(now.month, c.month) << c.typed;
        EXPECT_EQ(now.day, c.day) << c.typed;
        EXPECT_EQ(now.hour * 100 + now.minute, 930) << "the time of day is kept";
        EXPECT_EQ(machine.beeps, 0);
        // The clock is held still during the entry, and the hold must be released whether or not
        // the date was taken.
        EXPECT_EQ(clockState.heldStill, 0);
    }
    // The run stops before Enter, so the prompt and the partly typed date are still on the screen.
    fresh();
    EXPECT_FALSE(form(downTo(date) + "x", "12/3"));
    EXPECT_EQ(statusLine(), "Enter New Date: (MM//DD//YY)");
    EXPECT_EQ(shown(date), "12/3") << "the key that opened the entry is dropped";
}

// In the 12-hour format 12:15 am is 0:15 and 12:00 pm stays 12:00, and am or pm may be in either
// case. Times out of range, such as 24:00 or 12:60, leave the clock at 9:30 without a beep.
TEST_F(SettingsForm, TimeEntrySetsTheProgramsClock)
{
    const struct {
        int format;
        const char* typed;
        int hour, minute;
    } cases[] = {
        {0, "1:30 pm", 13, 30}, {0, "1:30 PM", 13, 30},  {0, "12:15 am", 0, 15},
        {0, "12:00 pm", 12, 0}, {0, "11:59 AM", 11, 59}, {1, "13:30", 13, 30},
        {1, "9:00", 9, 0},      {1, "24:00", 9, 30},     {1, "12:60", 9, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        fresh();
        settings.timeFormat = static_cast<int16_t>(c.format);
        EXPECT_FALSE(form(downTo(timeField) + "x", std::string(c.typed) + "\r"));
        const DosDateTime now = dosNow();
        EXPECT_EQ(now.hour, c.hour) << c.typed;
        EXPECT_EQ(now.minute, c.minute) << c.typed;
        EXPECT_EQ(machine.beeps, 0);
        EXPECT_EQ(now.year * 10000 + now.month * 100 + now.day, 20261216);
    }
    fresh();
    machine.idleLimitMs = 0;
    EXPECT_FALSE(form(downTo(timeField) + "x", "1:30 pm\r"));
    EXPECT_EQ(dosNow().second, 0) << "a new time starts at second 0";
    // The prompt follows the time format in force when the entry opens, so changing the format
    // between two runs is enough; no fresh() is needed.
    settings.timeFormat = 1;
    EXPECT_FALSE(form(downTo(timeField) + "x", "13"));
    EXPECT_EQ(statusLine(), "Enter New Time: (24 Hour Format HH:MM)");
    settings.timeFormat = 0;
    EXPECT_FALSE(form(downTo(timeField) + "x", "13"));
    EXPECT_EQ(statusLine(), "Enter New Time:  (12 Hour Format HH:MM) (AM or PM)");
}

// The tick hook has to be installed before the form opens, as it is what keeps the displayed time
// moving.
TEST_F(SettingsForm, TheClockRunsOnTheFormAndFollowsANewDate)
{
    installTickHook();
    EXPECT_FALSE(form(downTo(date) + "x", "12/31/99\r"));
    EXPECT_EQ(textAt(15, 20, 18), "December 31, 1999 ");
    EXPECT_EQ(textAt(16, 20, 6), "9:30:0");
    // Together with the check above, the seconds have moved past 00 but not yet reached 10.
    EXPECT_NE(textAt(16, 20, 11), "9:30:00 AM ") << "the tick keeps the time current";
    // The clock state keeps its numbers as decimal digits in hex form, so the year 1999 is 0x1999
    // and December is 0x12.
    EXPECT_EQ(clockState.currentDateTime.year, 0x1999);
    EXPECT_EQ(clockState.currentDateTime.month, 0x12);
    EXPECT_EQ(clockState.currentDateTime.day, 0x31);
    EXPECT_EQ(trimmedRow(1), "") << "nothing drawn where the main screen's clock stands";

    // After the form the main screen's clock keeps the new date.
    screenState.headerEndRow = 6;
    // The form is wiped first, so the date found on row 6 must have been drawn by the clock during
    // the wait that follows.
    clearScreen();
    delayMilliseconds(1000);
    EXPECT_EQ(textAt(6, 50, 17), "December 31, 1999");
}

TEST_F(SettingsForm, KeysTypedAfterAStepReachTheSettingsOnExit)
{
    // 300 up to 600, EVEN down to NONE, Com1 up to COM2, a host phone, Exit.
    const std::string keys = "t" + downTo(3) + "s\r" + keys::Down + "t" + keys::Down + "x5551234\r" + keys::Up +
                             keys::Up + keys::Up + keys::Up + keys::Up + keys::Up + keys::Enter;
    // The six Up keys lead from the host phone, field 5, through 0 and round to Exit at 29, where
    // Enter saves. Parity needs its own Enter before the arrows move on, while the port steps at
    // once.
    EXPECT_TRUE(form(keys));
    EXPECT_EQ(readFile("COMM.IDX"), std::string("  600 7 1 NONE COM2 555-1234 TONE 2 55 3 30 3 4 White Red Yes No 31 "
                                                "0 0 0 0 PAGER C: ") +
                                        "\x80" + "  LPT1 LPT1");
}

// Covers the way from the file to the form: loadSettings fills the record and the form turns its
// numbers into texts, such as speaker volume 1 into Low and snow check 1 into Yes.
TEST_F(SettingsForm, AFullSettingsLineShowsFieldForField)
{
    writeFile(
        "COMM.IDX",
        " 1200 8 2 NONE COM2 5551234 PULSE 3 70 1 45 5 9 YELLOW BLACK No Yes 142 1 1 1 1 PAGES D: AT&F  LOG.TXT PRN");
    loadSettings();
    EXPECT_FALSE(form(""));
    const struct {
        int field;
        const char* text;
    } cases[] = {
        // clang-format off
        {baud, "1200"},      {dataBitsField, "8"},      {stopBitsField, "2"},       {parityField, "NONE"},
        {commPortField, "COM2"}, {hostPhoneField, "555-1234"}, {foreground, "YELLOW"}, {intensity, "No"},
        {snow, "Yes"},       {logField, "Yes"},         {drive, "D:"},              {modemString, "AT&F"},
        {busy, "3"},         {dialSpeedField, "70"},    {speaker, "Low"},           {carrier, "45"},
        {redial, "5"},       {phoneTypeField, "PULSE"}, {background, "BLACK"},      {blink, "Yes"},
        {alarmField, "9"},        {dateFormatField, "DD/MM/YY"}, {timeFormatField, "24 Hour"}, {printer, "PRN"},
        {directory, "PAGES"}, {logDeviceField, "LOG.TXT"},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.field), c.text) << c.field;
    // Both formats are 1 in the file, so the day comes first and the time has no AM.
    EXPECT_EQ(shown(date), "16 December 2026");
    EXPECT_EQ(shown(timeField), "9:30:00");
}

// NAME.IDX is written first so that the program goes to the main menu and does not ask for the
// owner. The keys before F3 do not keep the form from opening, and t then takes 300 to 600 baud.
TEST_F(SettingsForm, F3OnTheMainMenuOpensTheForm)
{
    writeFile("NAME.IDX", "Pat Smith\r\n");
    type("ab" + keys::F3 + "t" + keys::Up + keys::Enter);
    EXPECT_FALSE(run([] { programEntry(); }));
    EXPECT_EQ(settings.baudRate, 600);
    EXPECT_EQ(readFile("COMM.IDX").substr(0, 5), "  600");
    // Back on the menu after Exit, the program goes on running until the keys are used up, hence
    // the false from run above.
    EXPECT_EQ(textAt(23, 50, 3), "Dos");
    EXPECT_EQ(clockState.heldStill, 0);
    EXPECT_EQ(clockState.settingsScreenActive, 0);
}

// Without NAME.IDX the program asks for five owner lines and then opens the form. Startup has by
// then set the colour names from the attribute, so they read WHITE and BLUE and not the White and
// Red of an untouched record.
TEST_F(SettingsForm, TheFirstRunOpensTheFormAfterTheOwnerLines)
{
    type("Pat\rAcme\r1 Main St\rSpringfield\r555-1234\r");
    EXPECT_FALSE(run([] { programEntry(); }));
    EXPECT_EQ(textAt(6, 2, 9), "BAUD RATE");
    EXPECT_EQ(textAt(12, 20, 5), "WHITE");

    fresh();
    // The first half has already answered the owner lines and fresh() removes no files, so the
    // file must go for the questions to come again.
    std::remove("NAME.IDX");
    type("Pat\rAcme\r1 Main St\rSpringfield\r555-1234\r" + keys::Up + keys::Enter);
    EXPECT_FALSE(run([] { programEntry(); }));  // on to the add-user screen
    EXPECT_EQ(readFile("COMM.IDX"), std::string("  300 7 1 EVEN Com1  TONE 2 55 3 30 3 4 WHITE BLUE Yes No 31 0 0 0 0 "
                                                "PAGER C: ") +
                                        "\x80" + "  LPT1 LPT1");
    EXPECT_EQ(textAt(1, 34, 11), "ADDING USER");
}

// The break strikes while an entry is open and the blinking attribute is in use. The exception
// leaves settingsScreen from the inside, so the attribute and the active flag have to be put back
// as it passes.
TEST_F(SettingsForm, CtrlBreakInAnEntryLeavesTheAttributeAndTheClockInPlace)
{
    interruptHooks.breakKey = [] { return true; };
    type("24");  // typing on BAUD RATE
    // Arranged before the run, since the form has control from then until the break strikes.
    machine.strikeBreakAfter(100);
    bool broke = false;
    EXPECT_TRUE(run([&] {
        // The exception is caught inside the function given to run, which therefore ends normally
        // and returns true.
        try {
            settingsScreen();
        } catch (const BreakRestart&) {
            broke = true;
        }
    }));
    EXPECT_TRUE(broke);
    EXPECT_EQ(settings.screenAttribute, 0x1F);
    EXPECT_EQ(clockState.settingsScreenActive, 0);
}
