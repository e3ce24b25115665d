// A save that fails is never silent: the operator reads why the file could
// not be written before the next prompt, and the old file stays as it was.
#include <functional>
#include <string>

#include "directory/add_users.h"
#include "directory/directory.h"
#include "directory/group_menu.h"
#include "directory/groups.h"
#include "full_disk.h"
#include "harness.h"
#include "settings/owner_info.h"
#include "settings/settings_screen.h"

class SaveReport : public HeadlessTest {};

TEST_F(SaveReport, AFailedSaveIsReportedAndWaitsForAKey)
{
    const struct {
        const char* file;
        const char* old;   // null: no such file before
        std::string keys;  // up to the save
        std::function<void()> screen;
        const char* afterKey;  // the status line once a key was struck; null when the screen ended
    } cases[] = {
        {"COMM.IDX", "  300 7 1 EVEN Com1  TONE", keys::Up + keys::Enter, [] { settingsScreen(); }, nullptr},
        {"group.idx", "~Sales\r\n", keys::F1 + "ops\rn" + keys::F6, [] { groupMenu(); }, nullptr},
        {"group.idx", nullptr, keys::F1 + "ops\rn" + keys::F6, [] { groupMenu(); }, nullptr},
        {"USER.IDX", "Bob ? Smith 5551234 3\r\n", "ann lee\r5552345\r3y", [] { addUsers(); },
         "Add Another Name? (Y or N)"},
        {"NAME.IDX", nullptr, "Pat Smith\rAcme\r1 Main St\rTown\r555-1234\r", [] { ensureOwnerInfo(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (bool keyStruck : {false, true}) {
            resetProgramState();
            machine.beeps = 0;
            std::remove(c.file);
            if (c.old) writeFile(c.file, c.old);
            loadDirectory();
            loadGroups();
            type(c.keys + (keyStruck ? " " : ""));
            bool ended;
            {
                FullDisk full;
                ended = run(c.screen);
            }
            EXPECT_EQ(exists(c.file), c.old != nullptr);
            if (c.old) {
                EXPECT_EQ(readFile(c.file), c.old);
            }
            if (!keyStruck) {
                EXPECT_FALSE(ended);
                EXPECT_EQ(trimmedRow(24), "Write Fault-please correct");  // a full disk
                EXPECT_EQ(machine.beeps, 1);
            } else if (c.afterKey) {
                EXPECT_EQ(trimmedRow(24), c.afterKey);
            } else {
                EXPECT_TRUE(ended);
            }
        }
    }
}
