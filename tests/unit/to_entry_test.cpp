// The lookup of one To entry that the memo's To field and the command line
// share: "all", a user by name or number, a group, or nothing, and which users
// each leaves selected. Nothing is asked and nothing is added here.
#include "common/settings_record.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/recipients.h"
#include "harness.h"

class ToEntryTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        writeFile("USER.IDX", "John Q Public 5551234 3\r\n"
                              "John ? Smith 5552345 3\r\n"
                              "Ann ? Lee 5553456 2\r\n"
                              "Bob ? Ray 5554567 1\r\n");
        writeFile("group.idx", "~Night Shift\r\nAnn Lee\r\nBob Ray\r\n~Nobody Home\r\nZed Zulu\r\n");
        loadDirectory();
        loadGroups();
    }
    std::vector<std::string> selectedNames()
    {
        std::vector<std::string> names;
        for (DirectoryEntry* e = userDirectory.head; e; e = e->next)
            if (e->selected) names.push_back(e->lastName);
        return names;
    }
};

TEST_F(ToEntryTest, WhatAnEntryNamesAndWhomItSelects)
{
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        ToEntryMatch match;
        const char* userFound;  // last name at userDirectory.cursor for a user
        V selected;
    } cases[] = {
        {"ALL", ToEntryMatch::everyone, nullptr, {"Public", "Smith", "Lee", "Ray"}},
        {"All of them", ToEntryMatch::everyone, nullptr, {"Public", "Smith", "Lee", "Ray"}},
        {"lee", ToEntryMatch::user, "Lee", {}},
        {"john", ToEntryMatch::user, "Public", {}},  // the first John in directory order
        {"John Smith", ToEntryMatch::user, "Smith", {}},
        {"john q public", ToEntryMatch::user, "Public", {}},
        {"555-4567", ToEntryMatch::user, "Ray", {}},
        {"5552345", ToEntryMatch::user, "Smith", {}},
        {"night shift", ToEntryMatch::group, nullptr, {"Lee", "Ray"}},
        {"Nobody Home", ToEntryMatch::nothing, nullptr, {}},  // a group whose member is no user
        {"Zed", ToEntryMatch::nothing, nullptr, {}},
        {"555-9999", ToEntryMatch::nothing, nullptr, {}},
    };
    for (const auto& c : cases) {
        clearSelectionMarks();
        ToEntry entry;
        copyField(entry.text, c.text);
        EXPECT_EQ(resolveToEntry(entry), c.match) << c.text;
        if (c.userFound) {
            ASSERT_NE(userDirectory.cursor, nullptr) << c.text;
            EXPECT_STREQ(userDirectory.cursor->lastName, c.userFound) << c.text;
        }
        EXPECT_EQ(selectedNames(), c.selected) << c.text;
    }
    EXPECT_STREQ(userDirectory.head->firstName, "John");
    int users = 0;
    for (DirectoryEntry* e = userDirectory.head; e; e = e->next) ++users;
    EXPECT_EQ(users, 4);  // nothing was added for the entries that named nobody
}
