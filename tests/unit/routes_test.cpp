// The routes of carriers.conf: their syntax, the checks across the file, and
// the carriers a recipient's page takes, in order of preference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paging/carriers_file.h"
#include "paging/routes.h"

namespace {

std::string errorsOf(const CarriersParse& parse)
{
    std::string text;
    for (const ConfigError& e : parse.errors) text += describeConfigError(e) + "\n";
    return text;
}

std::vector<std::string> namesOf(const RouteChoice& choice)
{
    std::vector<std::string> names;
    for (const Carrier* carrier : choice.carriers) names.push_back(carrier->name);
    return names;
}

TEST(RouteLine, EachKindReadsItsTargetAndCarriers)
{
    struct Case {
        const char* name;
        const char* rest;  // the line after "route"
        RouteKind kind;
        const char* target;
        std::vector<std::string> carriers;
    };
    const Case cases[] = {
        {"default", " default: a b", RouteKind::fallback, "", {"a", "b"}},
        {"default, colon apart", " default : a", RouteKind::fallback, "", {"a"}},
        {"user of three words", " user  Jane   Q Doe:a,b", RouteKind::user, "Jane Q Doe", {"a", "b"}},
        {"group with a colon in its name", " group Shift: Night: a", RouteKind::group, "Shift: Night", {"a"}},
        {"group in capitals", " GROUP On Call: a , b", RouteKind::group, "On Call", {"a", "b"}},
        {"pager pattern", "\tpager 555*12*: a", RouteKind::pager, "555*12*", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RouteParse parse = parseRouteLine(c.rest, 7);
        ASSERT_TRUE(parse.route) << parse.error;
        EXPECT_EQ(parse.route->kind, c.kind);
        EXPECT_EQ(parse.route->target, c.target);
        EXPECT_EQ(parse.route->carriers, c.carriers);
        EXPECT_EQ(parse.route->line, 7);
    }
}

TEST(RouteLine, ALineThatCannotBeReadSaysWhatWasExpected)
{
    struct Case {
        const char* name;
        const char* rest;
        const char* error;
    };
    const Case cases[] = {
        {"nothing", "",
         "expected route user NAME: CARRIER..., route pager PATTERN: CARRIER..., "
         "route group NAME: CARRIER... or route default: CARRIER..."},
        {"unknown kind", " team X: a", "expected route user NAME"},
        {"no colon", " group X a", "expected ':' and the carriers in 'route group'"},
        {"no carriers", " group X:", "expected the names of one or more carriers after ':'"},
        {"no group name", " group : a", "expected a NAME after 'route group'"},
        {"no pattern", " pager: a", "expected a PATTERN after 'route pager'"},
        {"pattern with dashes", " pager 555-*: a",
         "expected a pager number pattern of digits and '*' (555*), "
         "found '555-*'"},
        {"name after default", " default x: a", "expected ':' right after 'route default'"},
        {"carrier named twice", " default: a b A", "the carrier 'A' is named twice"},
        {"bad carrier name", " default: a b/c", "expected carrier names after ':', found 'b/c'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RouteParse parse = parseRouteLine(c.rest, 1);
        EXPECT_FALSE(parse.route);
        EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
    }
}

TEST(RouteCheck, ASecondRouteForTheSameRecipientsAndAnUndeclaredCarrierAreErrors)
{
    const CarriersParse parse =
        parseCarriersText("a snpp://h\n"
                          "route group On Call: a\n"
                          "route group on  call: modem\n"  // 3: the same group, case and blanks aside
                          "route user Jo Doe: a\n"
                          "route user Jo Doe: a\n"  // 5
                          "route pager 555*: a\n"
                          "route pager 5555*: a\n"  // another pattern: fine
                          "route default: a\n"
                          "route default: modem\n"      // 9
                          "route user Al: a ghost\n");  // 10
    EXPECT_EQ(errorsOf(parse), "carriers.conf line 3: a route for group 'on call' is given already on line 2\n"
                               "carriers.conf line 5: a route for user 'Jo Doe' is given already on line 4\n"
                               "carriers.conf line 9: a default route is given already on line 8\n"
                               "carriers.conf line 10: expected a carrier declared in this file, found 'ghost'\n");
}

class Routing : public ::testing::Test {
protected:
    void SetUp() override
    {
        parse = parseCarriersText("snpp1   snpp://127.0.0.1:4444\n"
                                  "tap1    tap://127.0.0.1:64250\n"
                                  "dialup  modem\n"
                                  "route group Night Shift: tap1 snpp1\n"
                                  "route group On Call: snpp1 dialup\n"
                                  "route user Jane Q Doe: dialup\n"
                                  "route user Bob Smith: tap1\n"
                                  "route pager 555*: snpp1 tap1 modem\n"
                                  "route pager 9*9: tap1\n"
                                  "route default: snpp1 modem\n");
        ASSERT_TRUE(parse.ok()) << errorsOf(parse);
    }
    CarriersParse parse;
};

TEST_F(Routing, TheMostParticularRouteThatFitsChoosesTheCarriers)
{
    struct Case {
        const char* name;
        RouteRecipient recipient;
        std::vector<std::string> carriers;
        int routeLine;  // 0: no route
    };
    const Case cases[] = {
        {"user beats pager and group", {"Jane Q Doe", {"On Call"}, "5551234", pagerAlpha}, {"dialup"}, 6},
        {"user without the middle name in the route", {"Bob X Smith", {}, "1", pagerAlpha}, {"tap1"}, 7},
        {"user names compare without case", {"jane q DOE", {}, "1", pagerAlpha}, {"dialup"}, 6},
        {"a middle name given must fit", {"Jane R Doe", {}, "1", pagerAlpha}, {"snpp1", "modem"}, 10},
        {"pager beats group", {"Al Hart", {"Night Shift"}, "5550000", pagerNumeric}, {"snpp1", "tap1", "modem"}, 8},
        {"pattern star in the middle", {"", {}, "9129", pagerAlpha}, {"tap1"}, 9},
        {"pattern must fit whole", {"", {}, "91290", pagerAlpha}, {"snpp1", "modem"}, 10},
        {"first group route in file order",
         {"Al Hart", {"On Call", "Night Shift"}, "1", pagerAlpha},
         {"tap1", "snpp1"},
         4},
        {"group names compare without case", {"Al Hart", {"on call"}, "1", pagerAlpha}, {"snpp1", "dialup"}, 5},
        {"default", {"Al Hart", {"Day Shift"}, "1", pagerAlpha}, {"snpp1", "modem"}, 10},
        {"one-off pager number", {"", {}, "4441234", pagerAlpha}, {"snpp1", "modem"}, 10},
        {"tone keeps the route's modems", {"", {}, "5551234", pagerTone}, {"modem"}, 8},
        {"tone on a route without a modem", {"Bob Smith", {}, "1", pagerTone}, {"modem"}, 7},
        {"tone on a route through a modem alias", {"Al", {"On Call"}, "1", pagerTone}, {"dialup"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RouteChoice choice = chooseCarriers(parse.config, c.recipient);
        EXPECT_EQ(namesOf(choice), c.carriers);
        ASSERT_EQ(choice.route != nullptr, c.routeLine != 0);
        if (choice.route) {
            EXPECT_EQ(choice.route->line, c.routeLine);
        }
    }
}

TEST(RoutingWithoutDefault, ARecipientNoRouteFitsGoesByTheModem)
{
    const CarriersParse parse = parseCarriersText("s snpp://h\nroute group G: s\n");
    ASSERT_TRUE(parse.ok()) << errorsOf(parse);
    const RouteChoice choice = chooseCarriers(parse.config, {"Al Hart", {"H"}, "1", pagerAlpha});
    EXPECT_EQ(choice.route, nullptr);
    EXPECT_EQ(namesOf(choice), std::vector<std::string>{"modem"});
    EXPECT_EQ(choice.carriers[0]->address.kind, CarrierKind::modem);
}

TEST(PagerPattern, StarsStandForAnyRunOfDigits)
{
    struct Case {
        const char* pattern;
        const char* number;
        bool fits;
    };
    const Case cases[] = {
        {"555*", "5551234", true}, {"555*", "555", true},    {"555*", "5545555", false}, {"*", "", true},
        {"*", "123", true},        {"*34", "1234", true},    {"*34", "1243", false},     {"1*3*5", "12345", true},
        {"1*3*5", "135", true},    {"1*3*5", "1354", false}, {"12", "123", false},       {"123", "12", false},
        {"**1", "11", true},       {"*1*1*", "2121", true},  {"*1*1*", "212", false},    {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.number);
        EXPECT_EQ(pagerPatternFits(c.pattern, c.number), c.fits);
    }
}

}  // namespace
