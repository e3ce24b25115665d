// Saved messages: Save appends to MESSAGE, F1 "Get Msg" lists the saved texts
// and inserts the chosen one, "D" marks messages for deletion.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "directory/directory.h"
#include "full_disk.h"
#include "harness.h"
#include "message/message_form.h"
#include "message/message_screen.h"
#include "message/saved_messages.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace {

const std::string D = "\x7F";

// A MESSAGE file of the texts, as Save writes them.
std::string messageFile(const std::vector<std::string>& texts)
{
    std::string bytes;
    for (const std::string& text : texts) {
        for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
        bytes += D;
    }
    return bytes;
}

std::vector<std::string> numbered(int count, int length = 15)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i) {
        std::string text = "Message " + std::to_string(i) + " ";
        text.resize(static_cast<size_t>(length), 'x');
        texts.push_back(text);
    }
    return texts;
}

class SavedMessagesTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        screenState.pickSavedMessage = runSavedMessagePicker;
    }
    // The message text as the editor runs it, from (10, 2); true when ended.
    // With a gap, the keys come that many milliseconds apart, each when the
    // screen waits for it.
    bool editText(const std::string& keys, int64_t gapMs = 0)
    {
        if (gapMs)
            typeOneByOne(keys, gapMs);
        else
            type(keys);
        return run([&] {
            screenState.pickerEnabled = true;
            screenState.newlineMargin = true;
            gotoRowCol(10, 2);
            result = editField(messageForm.messageText, 239, key::ctrlZ);
        });
    }
    // The memo's message text as it stands.
    std::string text() const { return messageForm.messageText; }
    int result = 99;
};

TEST_F(SavedMessagesTest, TheFileReadsAsMessagesAndWritesBackTheSame)
{
    const struct {
        std::string bytes;
        std::vector<std::string> texts;
        std::string tail;
    } cases[] = {
        {"", {}, ""},
        {D, {""}, ""},
        {"Hi\r\nthere" + D + "Two" + D, {"Hi\nthere", "Two"}, ""},
        {"One" + D + "half writ", {"One"}, "half writ"},
        {"no terminator at all", {}, "no terminator at all"},
        {std::string("a\0b", 3) + D + "c\rd" + D, {std::string("a\0b", 3), "c\rd"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const SavedMessages saved = parseSavedMessages(c.bytes);
        ASSERT_EQ(saved.messages.size(), c.texts.size()) << c.bytes;
        for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(saved.messages[i].text, c.texts[i]);
        EXPECT_EQ(saved.tail, c.tail);
        EXPECT_EQ(formatSavedMessages(saved), c.bytes);
    }
    SavedMessages saved = parseSavedMessages("A" + D + "B\r\nb" + D + "C" + D + "tail");
    saved.messages[1].marked = true;
    EXPECT_EQ(formatSavedMessages(saved), "A" + D + "C" + D + "tail");
}

TEST_F(SavedMessagesTest, TheListShowsOneMessageARowWithDotsWhenCut)
{
    std::vector<std::string> texts = {std::string(80, 'a'), std::string(74, 'b'), std::string(73, 'c'), "two\nlines"};
    for (const std::string& t : numbered(26)) texts.push_back(t);  // 30 in all
    writeFile("MESSAGE", messageFile(texts));
    EXPECT_FALSE(editText("typed" + keys::F1));
    EXPECT_EQ(row(0), "   " + std::string(74, 'a') + "...");
    EXPECT_EQ(row(1), "   " + std::string(74, 'b') + "...");
    EXPECT_EQ(trimmedRow(2), "   " + std::string(73, 'c'));
    EXPECT_EQ(trimmedRow(3), "   two lines");
    EXPECT_EQ(trimmedRow(24), "   " + texts[24]);  // the first page: 25 messages on rows 0 to 24
    EXPECT_EQ(video.cursorRow, 0);
    EXPECT_EQ(video.cursorCol, 0);
    EXPECT_TRUE(cursorVisible(video));
}

TEST_F(SavedMessagesTest, DownOnRow22ScrollsRows0To22Only)
{
    std::vector<std::string> texts = numbered(23);
    texts.push_back(std::string(80, 'z'));  // the 24th, brought in by scrolling
    texts.push_back("the last");
    writeFile("MESSAGE", messageFile(texts));
    std::string keys = keys::F1 + keys::Up;  // Up on the first message beeps
    for (int i = 0; i < 22; ++i) keys += keys::Down;
    EXPECT_FALSE(editText(keys));
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(video.cursorRow, 22);
    const std::string row23 = row(23), row24 = row(24);

    EXPECT_FALSE(editText(keys + keys::Down));
    EXPECT_EQ(trimmedRow(0), "   " + texts[1]);
    EXPECT_EQ(row(22), "   " + std::string(73, 'z') + " ...");  // ends at column 79
    EXPECT_EQ(row(23), row23);                                  // rows 23 and 24 stay
    EXPECT_EQ(row(24), row24);
    EXPECT_EQ(video.cursorRow, 22);
    EXPECT_EQ(video.cursorCol, 0);

    // The 25th is the last: Down reaches it, once more beeps.
    EXPECT_FALSE(editText(keys + keys::Down + keys::Down + keys::Down));
    EXPECT_EQ(trimmedRow(22), "   the last");
    EXPECT_EQ(machine.beeps, 4);  // Up at the start of each of the three runs, Down past the last

    // Up walks back to row 0; there Up scrolls the earlier message in.
    std::string back;
    for (int i = 0; i < 22; ++i) back += keys::Up;
    EXPECT_FALSE(editText(keys + keys::Down + back + keys::Up));
    EXPECT_EQ(trimmedRow(0), "   " + texts[0]);
    EXPECT_EQ(trimmedRow(1), "   " + texts[1]);
    EXPECT_EQ(trimmedRow(22), "   " + texts[22]);
    EXPECT_EQ(video.cursorRow, 0);
}

TEST_F(SavedMessagesTest, EnterInsertsTheMessageWithinTheRoomLeft)
{
    writeFile("MESSAGE", messageFile({"first", "call me\nat home", std::string(20, 'q')}));
    EXPECT_TRUE(editText("Hi " + keys::F1 + keys::Down + keys::Enter + "!" + keys::CtrlZ));
    EXPECT_EQ(text(), "Hi call me\nat home!");
    EXPECT_EQ(textAt(10, 2, 10), "Hi call me");
    EXPECT_EQ(textAt(11, 2, 8), "at home!");
    EXPECT_EQ(textAt(12, 0, 8), "        ");  // the list is gone: the screen is as it was

    // 230 characters typed leave room for 9 of the saved 20.
    resetMessageForm();
    EXPECT_TRUE(editText(std::string(230, 'a') + keys::F1 + keys::Down + keys::Down + keys::Enter + keys::CtrlZ));
    EXPECT_EQ(text(), std::string(230, 'a') + std::string(9, 'q'));

    // Esc inserts nothing and the editor goes on where it was.
    resetMessageForm();
    EXPECT_TRUE(editText("ab" + keys::F1 + keys::Down + keys::Esc + "c" + keys::CtrlZ));
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(textAt(10, 2, 3), "abc");
}

TEST_F(SavedMessagesTest, TheMarkedMessagesAreDeletedWhenTheOperatorAgrees)
{
    const std::string file = messageFile({"keep 1", "drop 2", "keep 3", "drop 4"}) + "unterminated";
    writeFile("MESSAGE", file);
    const std::string marking = keys::F1 + keys::Down + "D" + keys::Down + "xd" + keys::Down + "d";
    EXPECT_FALSE(editText(marking));
    EXPECT_EQ(videoCell(1, 0).ch, 'D');
    EXPECT_EQ(attrAt(1, 0), promptAttribute());
    EXPECT_EQ(videoCell(2, 0).ch, 'D');
    EXPECT_EQ(videoCell(3, 0).ch, 'D');

    // "D" again takes the mark off; leaving asks about the others.
    EXPECT_FALSE(editText(marking + keys::Up + "D" + keys::Esc));
    EXPECT_EQ(videoCell(2, 0).ch, ' ');
    EXPECT_EQ(attrAt(2, 0), screenAttribute());
    EXPECT_EQ(trimmedRow(24), "Delete the marked messages? (Y or N)");

    EXPECT_TRUE(editText(marking + keys::Up + "D" + keys::Esc + "n" + keys::CtrlZ));
    EXPECT_EQ(readFile("MESSAGE"), file);

    EXPECT_TRUE(editText(marking + keys::Up + "D" + keys::Enter + "Y" + keys::CtrlZ));
    EXPECT_EQ(readFile("MESSAGE"), messageFile({"keep 1", "keep 3"}) + "unterminated");
    EXPECT_EQ(text(), "keep 3");  // the chosen message is inserted all the same

    // No mark, no question.
    EXPECT_TRUE(editText(keys::F1 + keys::Esc + keys::CtrlZ));
    EXPECT_EQ(readFile("MESSAGE"), messageFile({"keep 1", "keep 3"}) + "unterminated");
}

// Another program's lock on MESSAGE, as its Save or deletion holds it.
class OtherProgramsLock {
public:
    void take(const char* name = "MESSAGE")
    {
        release();
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    void release()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~OtherProgramsLock() { release(); }

private:
    int fd = -1;
};

// While the picker of this program waits at its question, another program
// on the same data directory changes MESSAGE; "Y" then deletes the marked
// message from the file as it stands, or nothing when the messages the
// operator saw are gone.
TEST_F(SavedMessagesTest, ADeletionKeepsWhatAnotherProgramDidMeanwhile)
{
    const std::string seen = messageFile({"keep 1", "drop 2", "keep 3"});
    const char* const changed = "Saved messages changed meanwhile - none deleted Strike Any Key When Ready ...";
    OtherProgramsLock other;
    const struct {
        const char* name;
        std::function<void()> meanwhile;
        std::optional<std::string> file;  // nothing: no file
        const char* report;               // on the status line, or nullptr for none
    } cases[] = {
        {"nothing", [] {}, messageFile({"keep 1", "keep 3"}), nullptr},
        {"another program saved a message", [&] { appendToFile("MESSAGE", messageFile({"from B"})); },
         messageFile({"keep 1", "keep 3", "from B"}), nullptr},
        {"another program deleted one",
         [&] {
             writeFile("MESSAGE", messageFile({"drop 2", "keep 3"}));
         },
         messageFile({"drop 2", "keep 3"}), changed},
        {"another program removed the file", [] { ::unlink("MESSAGE"); }, std::nullopt,
         "File Not Found-please correct"},
        {"another program keeps its lock", [&] { other.take(); }, seen, "Lock Violation-please correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("MESSAGE", seen);
        resetMessageForm();
        statuses.clear();
        bool done = false;
        machine.onPresent = [&](const VideoState&) {
            noteStatus();
            if (done || trimmedRow(24) != "Delete the marked messages? (Y or N)") return;
            done = true;
            c.meanwhile();
        };
        // Each key comes when the one before it has been acted on: after a
        // lock is waited for, too.
        EXPECT_TRUE(editText(keys::F1 + keys::Down + "D" + keys::Enter + "Y" + "x" + keys::CtrlZ, 2 * fileLockWaitMs));
        other.release();
        EXPECT_TRUE(done);
        EXPECT_EQ(exists("MESSAGE") ? std::optional<std::string>(readFile("MESSAGE")) : std::nullopt, c.file);
        for (const char* report : {changed, "File Not Found-please correct", "Lock Violation-please correct"}) {
            EXPECT_EQ(showed(report), report == c.report) << report;
        }
    }
}

TEST_F(SavedMessagesTest, AHostileFileIsListedAsFarAsItGoes)
{
    // No terminator at all: nothing is listed and Enter inserts nothing.
    writeFile("MESSAGE", std::string(5000, 'x'));
    EXPECT_TRUE(editText(keys::F1 + keys::Down + keys::Enter + keys::CtrlZ));
    EXPECT_EQ(text(), "");

    // A NUL ends what is listed and inserted; bytes the editor would refuse
    // are left out; a text longer than the buffer is cut at its end.
    writeFile("MESSAGE", std::string("ab\0cd", 5) + D + "x\x01{y\xB0z" + D + std::string(300, 'w') + D);
    EXPECT_FALSE(editText(keys::F1));
    EXPECT_EQ(trimmedRow(0), "   ab");
    resetMessageForm();
    EXPECT_TRUE(editText(keys::F1 + keys::Enter + keys::F1 + keys::Down + keys::Enter + keys::CtrlZ));
    EXPECT_EQ(text(), "abxyz");
    resetMessageForm();
    EXPECT_TRUE(editText("" + keys::F1 + keys::Down + keys::Down + keys::Enter + keys::CtrlZ));
    EXPECT_EQ(text().size(), 239u);
    EXPECT_EQ(screenState.cursorRow, 13);  // rows 10 to 13 hold it, as typed

    // Many messages: the list holds them all.
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "m" + std::to_string(i) + D;
    writeFile("MESSAGE", many);
    std::string keys = keys::F1;
    for (int i = 0; i < 100; ++i) keys += keys::Down;
    resetMessageForm();
    EXPECT_TRUE(editText(keys + keys::Enter + keys::CtrlZ));
    EXPECT_EQ(text(), "m100");
}

TEST_F(SavedMessagesTest, AMissingFileIsReportedAndNothingInserted)
{
    EXPECT_FALSE(editText("ab" + keys::F1));
    EXPECT_EQ(trimmedRow(24), "File Not Found-please correct");
    EXPECT_TRUE(editText("ab" + keys::F1 + " c" + keys::CtrlZ));
    EXPECT_EQ(text(), "abc");  // the report's key is not typed
    EXPECT_EQ(textAt(10, 2, 3), "abc");
}

class SaveCommand : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        writeFile("USER.IDX", "Ann ? Lee 5553456 3\r\n");
        loadDirectory();
    }
    // A memo to Lee with the text, saved; each of the keys after F4 comes a
    // second after the one before, when the screen waits for it.
    bool save(const std::string& memoText, const std::string& keys)
    {
        type("lee\r\r\r" + memoText + keys::CtrlZ + keys::F4);
        typeOneByOne(keys, 1000);
        return run([] { messageScreen(4); });
    }
};

TEST_F(SaveCommand, F4AppendsTheTextAndItsTerminator)
{
    EXPECT_FALSE(save("Call\rme", keys::F4));
    EXPECT_EQ(readFile("MESSAGE"), "Call\r\nme" + D + "Call\r\nme" + D);
    EXPECT_EQ(row(24).substr(0, 15), "Message Saved  ");
    EXPECT_EQ(trimmedRow(24), "Message Saved");
    EXPECT_FALSE(cursorVisible(video));

    resetMessageForm();
    ::unlink("MESSAGE");
    EXPECT_FALSE(save("", ""));
    EXPECT_EQ(readFile("MESSAGE"), D);  // an empty text: the terminator alone
}

TEST_F(SaveCommand, AFailingSaveIsTriedAgainUntilItIsDoneOrGivenUp)
{
    ::mkdir("MESSAGE", 0755);  // cannot be opened for appending
    EXPECT_FALSE(save("Hi", ""));
    EXPECT_EQ(trimmedRow(24), "Access Denied-please correct");

    // Each key but Esc tries again; the operator puts it right meanwhile.
    int reports = 0;
    machine.onPresent = [&](const VideoState&) {
        if (trimmedRow(24) != "Access Denied-please correct") return;
        if (++reports == 2) ::rmdir("MESSAGE");
    };
    EXPECT_FALSE(save("Hi", "xx"));
    EXPECT_GE(reports, 2);
    EXPECT_EQ(readFile("MESSAGE"), "Hi" + D);
    EXPECT_EQ(trimmedRow(24), "Message Saved");

    machine.onPresent = nullptr;
    ::unlink("MESSAGE");
    ::mkdir("MESSAGE", 0755);
    EXPECT_FALSE(save("Hi", "x" + keys::Esc));
    EXPECT_EQ(trimmedRow(24), "Message not saved");
}

// Another program rewrites MESSAGE while this one's Save waits for the lock:
// the rewrite puts a new file in place, which that program locks and appends
// to before it lets go. The Save waits for the lock of the new file and
// appends after that program's message.
TEST_F(SaveCommand, ASaveWaitsForTheLockOfTheFileThatStandsNow)
{
    writeFile("MESSAGE", "one" + D);
    OtherProgramsLock oldFile, newFile;
    oldFile.take();
    const int64_t start = machine.nowMs;
    int step = 0;
    machine.onWait = [&](int64_t now) {
        if (step == 0 && now >= start + 100) {
            writeFile("MESSAGE.new", "one" + D + "two" + D);
            ::rename("MESSAGE.new", "MESSAGE");
            newFile.take();
            oldFile.release();
            step = 1;
        } else if (step == 1 && now >= start + 300) {
            appendToFile("MESSAGE", "three" + D);
            newFile.release();
            step = 2;
        }
    };
    copyField(messageForm.messageText, "Hi");
    SaveResult result = SaveResult::givenUp;
    EXPECT_TRUE(run([&] { result = saveMessage(); }));
    EXPECT_EQ(result, SaveResult::saved);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(readFile("MESSAGE"), "one" + D + "two" + D + "three" + D + "Hi" + D);
}

TEST_F(SaveCommand, ALockKeptPastTheBoundIsReportedAndTriedAgain)
{
    writeFile("MESSAGE", "old" + D);
    OtherProgramsLock other;
    other.take();
    copyField(messageForm.messageText, "Hi");
    SaveResult result = SaveResult::saved;
    const int64_t start = machine.nowMs;
    EXPECT_FALSE(run([&] { result = saveMessage(); }));
    EXPECT_EQ(trimmedRow(24), "Lock Violation-please correct");
    EXPECT_GE(machine.nowMs - start, fileLockWaitMs);  // it waited for the other program, and no longer
    EXPECT_LT(machine.nowMs - start, fileLockWaitMs + 1000 + machine.idleLimitMs);

    // A key at the report tries again (the message screen's loop); Esc gives up.
    type("x");
    EXPECT_TRUE(run([&] { result = saveMessage(); }));
    EXPECT_EQ(result, SaveResult::tryAgain);
    type(keys::Esc);
    EXPECT_TRUE(run([&] { result = saveMessage(); }));
    EXPECT_EQ(result, SaveResult::givenUp);
    EXPECT_EQ(readFile("MESSAGE"), "old" + D);

    other.release();
    EXPECT_TRUE(run([&] { result = saveMessage(); }));
    EXPECT_EQ(result, SaveResult::saved);
    EXPECT_EQ(readFile("MESSAGE"), "old" + D + "Hi" + D);
}

TEST_F(SaveCommand, ADiskThatFillsLeavesTheFileAsItWas)
{
    writeFile("MESSAGE", "old" + D);
    {
        const FullDisk full(4 + 10);
        EXPECT_FALSE(save(std::string(200, 'n'), keys::Esc));
    }
    EXPECT_EQ(trimmedRow(24), "Message not saved");
    EXPECT_EQ(readFile("MESSAGE"), "old" + D);
}

}  // namespace
