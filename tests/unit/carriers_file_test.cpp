// carriers.conf: carrier lines, addresses, options per kind, the errors that
// stop the file, the warning for a file with passwords that others can read.
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "paging/carriers_file.h"
#include "platform/secret.h"

namespace {

// One line for each error, in the order the parser kept them. It serves both as the text to
// compare and as the explanation when a check fails.
std::string errorsOf(const CarriersParse& parse)
{
    std::string text;
    for (const ConfigError& e : parse.errors) text += describeConfigError(e) + "\n";
    return text;
}

// The one error of a text of one line, or "" when it reads.
std::string onlyError(const std::string& text)
{
    const CarriersParse parse = parseCarriersText(text);
    if (parse.errors.empty()) return "";
    // Not an ASSERT, which would need a function without a return value. The count matters: a line
    // with one mistake must not bring further errors after it.
    EXPECT_EQ(parse.errors.size(), 1u) << errorsOf(parse);
    return parse.errors[0].text;
}

// The text mixes what a file may hold: comments, an empty line, tabs and spaces between fields,
// and one line ending in a carriage return.
TEST(CarriersText, AFileOfEveryKindReadsIntoRecordsInFileOrder)
{
    const CarriersParse parse =
        parseCarriersText("# the site's carriers\n"
                          "\n"
                          "   # an indented comment\n"
                          "office   snpp://snpp.example.net   login=desk:s3cr:et maxlen=240\n"
                          "encoder\ttap://192.0.2.3:64250\tlogin=implied\n"
                          "night    tap://[::1]:7000 password=AB12\r\n"
                          "wctp     wctp+https://gw.example.com:8443/wctp sender=desk code=c0de version=1.1 ca=ca.pem\n"
                          "plain    wctp+http://127.0.0.1/w\n"
                          "dialup   modem\n"
                          "route default: office modem\n");
    // Asserted, because the checks below index into the carriers and would read past the end if
    // lines were missing.
    ASSERT_TRUE(parse.ok()) << errorsOf(parse);
    const std::vector<Carrier>& c = parse.config.carriers;
    // Six carriers in the file and the built-in modem. The line "dialup modem" is of the modem's
    // kind but has another name, so it does not replace the built-in one.
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(c[0].name, "modem");  // the built-in one, first
    // Lines of the file count from 1, so 0 marks a carrier that no line declared.
    EXPECT_EQ(c[0].line, 0);

    EXPECT_EQ(c[1].name, "office");
    // The two comments and the empty line above are counted, so the number is the one an editor
    // shows.
    EXPECT_EQ(c[1].line, 4);
    EXPECT_EQ(c[1].address.kind, CarrierKind::snpp);
    EXPECT_EQ(c[1].address.host, "snpp.example.net");
    // The address names no port; 444 is filled in for snpp.
    EXPECT_EQ(c[1].address.port, 444);
    // login is optional, so it must be known to be there before it is followed.
    ASSERT_TRUE(c[1].options.login);
    EXPECT_EQ(c[1].options.login->id, "desk");
    EXPECT_EQ(c[1].options.login->password.reveal(), "s3cr:et");  // the first colon ends the id
    EXPECT_EQ(c[1].options.maxLength, 240);

    EXPECT_EQ(c[2].address.kind, CarrierKind::tap);
    EXPECT_EQ(c[2].address.port, 64250);
    // On a tap carrier login=implied is a switch, kept in a field of its own and not as an id to
    // log in with.
    EXPECT_TRUE(c[2].options.impliedLogon);

    // The brackets only part the IPv6 address from the port, and they are not kept in the host.
    EXPECT_EQ(c[3].address.host, "::1");
    EXPECT_EQ(c[3].address.port, 7000);
    // This line ends in a carriage return and newline; the return must not become a part of the
    // password.
    EXPECT_EQ(c[3].options.tapPassword.reveal(), "AB12");

    EXPECT_EQ(c[4].address.kind, CarrierKind::wctpHttps);
    EXPECT_EQ(c[4].address.port, 8443);
    EXPECT_EQ(c[4].address.path, "/wctp");
    EXPECT_EQ(c[4].options.sender, "desk");
    EXPECT_EQ(c[4].options.securityCode.reveal(), "c0de");
    EXPECT_EQ(c[4].options.wctpVersion, "1.1");
    EXPECT_EQ(c[4].options.caFile, "ca.pem");
    // Stays off unless the line asks for it.
    EXPECT_FALSE(c[4].options.insecure);

    EXPECT_EQ(c[5].address.kind, CarrierKind::wctpHttp);
    // 80 is the port of plain http when the address gives none, and the path is still required.
    EXPECT_EQ(c[5].address.port, 80);
    // The line gives no version, so 1.3 is used; the carrier before it asked for 1.1.
    EXPECT_EQ(c[5].options.wctpVersion, "1.3");

    EXPECT_EQ(c[6].address.kind, CarrierKind::modem);
    ASSERT_EQ(parse.config.routes.size(), 1u);
    // A route keeps its line number too, counted over the same lines as the carriers.
    EXPECT_EQ(parse.config.routes[0].line, 10);
    EXPECT_TRUE(parse.config.holdsSecret());
}

// The built-in carrier gives way by name: a line declaring the modem takes its place, and does not
// stand beside it.
TEST(CarriersText, TheModemIsBuiltInUnlessTheFileDeclaresIt)
{
    const CarriersParse empty = parseCarriersText("");
    ASSERT_TRUE(empty.ok());
    ASSERT_EQ(empty.config.carriers.size(), 1u);
    EXPECT_EQ(empty.config.carriers[0].address.kind, CarrierKind::modem);
    EXPECT_FALSE(empty.config.holdsSecret());

    const CarriersParse declared = parseCarriersText("a tap://h:1\nMODEM modem\n");
    ASSERT_TRUE(declared.ok()) << errorsOf(declared);
    // Two and not three: the tap carrier and the declared modem, with no built-in one added.
    ASSERT_EQ(declared.config.carriers.size(), 2u);
    EXPECT_EQ(declared.config.find("modem")->line, 2);  // names compare without case
}

// An address gives either a record or an error. The error names the form or range expected, so the
// checks look for the part of the message that belongs to each mistake.
TEST(CarriersText, AddressesReadWithTheirDefaultPortsOrSayWhatWasExpected)
{
    struct Case {
        const char* name;
        const char* address;
        // For an address that should be refused, this and the three fields after it are only
        // fillers; the loop goes on to the next case before it compares them.
        CarrierKind kind;
        const char* host;
        int port;
        const char* path;
        const char* error;  // a part of the error, or null when it reads
    };
    // The ports 0 and 65536 lie just outside the range of 1 to 65535. tap has no default port and
    // must be given one, while snpp and wctp may go without. An IPv6 address outside brackets is
    // refused, since its own colons cannot be told from the one before the port.
    const Case cases[] = {
        {"modem", "modem", CarrierKind::modem, "", 0, "", nullptr},
        {"snpp default port", "snpp://pager.example", CarrierKind::snpp, "pager.example", 444, "", nullptr},
        {"snpp port", "snpp://127.0.0.1:4444", CarrierKind::snpp, "127.0.0.1", 4444, "", nullptr},
        {"tap port", "tap://localhost:64250", CarrierKind::tap, "localhost", 64250, "", nullptr},
        {"tap ipv6", "tap://[fe80::1]:9", CarrierKind::tap, "fe80::1", 9, "", nullptr},
        {"wctp https default port", "wctp+https://gw/x/y", CarrierKind::wctpHttps, "gw", 443, "/x/y", nullptr},
        {"wctp http", "wctp+http://gw:8080/wctp", CarrierKind::wctpHttp, "gw", 8080, "/wctp", nullptr},
        {"tap without port", "tap://host", {}, "", 0, "", "expected a port in tap://HOST:PORT"},
        {"port zero", "snpp://host:0", {}, "", 0, "", "expected a port from 1 to 65535"},
        {"port too big", "snpp://host:65536", {}, "", 0, "", "expected a port from 1 to 65535"},
        {"port not a number", "snpp://host:http", {}, "", 0, "", "found 'http'"},
        {"empty host", "snpp://:444", {}, "", 0, "", "expected a host"},
        {"bare ipv6", "tap://::1:80", {}, "", 0, "", "IPv6 address in brackets"},
        {"login in address", "snpp://me:pw@host", {}, "", 0, "", "without a login in it"},
        {"wctp without path", "wctp+https://gw", {}, "", 0, "", "expected /PATH"},
        {"snpp with path", "snpp://host/x", {}, "", 0, "", "with no path"},
        {"unknown scheme", "http://host", {}, "", 0, "", "expected an address: modem, tap://HOST:PORT"},
        {"scheme in capitals", "SNPP://host", {}, "", 0, "", "expected an address"},
        {"bad host character", "snpp://ho st", {}, "", 0, "", "expected a host name or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AddressParse parse = parseCarrierAddress(c.address);
        if (c.error) {
            // A refused address leaves no record behind, not even one partly filled in.
            EXPECT_FALSE(parse.address);
            EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
            continue;
        }
        // Asserted before the record is followed, with the parser's error as the explanation.
        ASSERT_TRUE(parse.address) << parse.error;
        EXPECT_EQ(parse.address->kind, c.kind);
        EXPECT_EQ(parse.address->host, c.host);
        EXPECT_EQ(parse.address->port, c.port);
        EXPECT_EQ(parse.address->path, c.path);
    }
}

// The options known depend on the kind of the address: maxlen goes with snpp and not with tap, and
// ca and insecure with wctp over https but not over plain http. An option of another kind is an
// error and is not passed over.
TEST(CarriersText, EachKindTakesItsOwnOptionsOnly)
{
    struct Case {
        const char* name;
        const char* line;
        const char* error;  // a part of the error, or null when the line reads
    };
    // Limits are tried at their edges: maxlen=9999 reads and maxlen=0 does not, and a tap password
    // of six characters reads while one of seven does not. insecure takes the one word yes, so
    // neither 1 nor true can switch it on.
    const Case cases[] = {
        {"snpp login without password", "a snpp://h login=desk", nullptr},
        {"snpp maxlen", "a snpp://h maxlen=9999", nullptr},
        {"snpp maxlen zero", "a snpp://h maxlen=0", "maxlen= expects a number of characters from 1 to 9999"},
        {"snpp maxlen words", "a snpp://h maxlen=long", "maxlen= expects a number"},
        {"snpp login without id", "a snpp://h login=:pw", "login= expects ID:PASSWORD"},
        {"snpp password", "a snpp://h password=x",
         "option 'password' is not known for a snpp carrier (known: "
         "login=ID:PASSWORD, maxlen=N)"},
        {"tap implied", "a tap://h:1 login=implied password=ABC123", nullptr},
        {"tap login id", "a tap://h:1 login=desk:pw", "login= takes only 'implied' on a tap carrier"},
        {"tap long password", "a tap://h:1 password=ABCDEFG", "password= expects up to six letters and digits"},
        {"tap password blank-free but odd", "a tap://h:1 password=ab-1", "password= expects up to six"},
        {"tap maxlen", "a tap://h:1 maxlen=80", "option 'maxlen' is not known for a tap carrier"},
        {"wctp all", "a wctp+https://h/p sender=me code=x version=1.3 ca=/etc/ca.pem insecure=yes", nullptr},
        {"wctp version", "a wctp+https://h/p version=2.0", "version= expects 1.1 or 1.3"},
        {"insecure spelled short", "a wctp+https://h/p insecure=1", "insecure= is accepted only as insecure=yes"},
        {"insecure true", "a wctp+https://h/p insecure=true", "insecure= is accepted only as insecure=yes"},
        {"insecure on plain http", "a wctp+http://h/p insecure=yes", "option 'insecure' is not known for a wctp+http"},
        {"ca on plain http", "a wctp+http://h/p ca=x", "option 'ca' is not known for a wctp+http"},
        {"modem options", "a modem speed=9600",
         "option 'speed' is not known for a modem carrier (it takes no options)"},
        {"option twice", "a snpp://h maxlen=1 maxlen=2", "option 'maxlen' is given twice"},
        {"empty value", "a snpp://h maxlen=", "expected a value after maxlen= (maxlen=N)"},
        {"not key value", "a snpp://h fast", "expected an option KEY=VALUE, found 'fast'"},
        {"keys are lower case", "a snpp://h MAXLEN=3", "option 'MAXLEN' is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through the parser for whole files, so each line must also have a good name and
        // address for the error to be about the option.
        const std::string error = onlyError(c.line);
        if (!c.error)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Faults in the first two fields, the name and the address, before any option is looked at.
TEST(CarriersText, CarrierLinesThatCannotBeReadSayWhatWasExpected)
{
    struct Case {
        const char* name;
        const char* line;
        const char* error;
    };
    // A slash is not allowed in a name, and the long one has 33 characters. The name modem may
    // stand only before the modem's own address, though the modem may also be declared under other
    // names.
    const Case cases[] = {
        {"name alone", "office",
         "expected an address: modem, tap://HOST:PORT, snpp://HOST[:PORT], "
         "wctp+https://HOST[:PORT]/PATH or wctp+http://HOST[:PORT]/PATH after the name 'office'"},
        {"bad name", "of/fice snpp://h", "expected a carrier's name"},
        {"long name", "abcdefghijklmnopqrstuvwxyz0123456 modem", "expected a carrier's name"},
        {"modem named for another", "modem snpp://h", "the name 'modem' stands for the modem's own call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = onlyError(c.line);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Reading goes on after a bad line, so one pass gives all the mistakes and nobody has to mend them
// one by one.
TEST(CarriersText, EveryBadLineIsReportedWithItsNumberAndTheRestStillCounts)
{
    const CarriersParse parse = parseCarriersText("# comment\n"
                                                  "a snpp://h\n"
                                                  "a tap://h:1\n"        // 3: a second "a"
                                                  "route group X: b\n"   // 4: b is not declared
                                                  "b snpp://h:99999\n"   // 5: bad port
                                                  "route default a\n");  // 6: no colon
    EXPECT_FALSE(parse.ok());
    EXPECT_EQ(errorsOf(parse),
              "carriers.conf line 3: the carrier 'a' is declared already on line 2\n"
              "carriers.conf line 4: expected a carrier declared in this file, found 'b'\n"
              "carriers.conf line 5: expected a port from 1 to 65535 in snpp://HOST[:PORT], found '99999'\n"
              "carriers.conf line 6: expected ':' and the carriers in 'route default'\n");
}

// Two ways for a secret to leak are closed here: printing a value, and quoting a faulty line in an
// error.
TEST(CarriersText, SecretsNeverShowInPrintsOrErrors)
{
    const CarriersParse parse = parseCarriersText("a snpp://h login=desk:hunter2\nb tap://h:1 password=PW9876\n");
    ASSERT_TRUE(parse.ok()) << errorsOf(parse);
    // A reference into the parse result, which has to outlive it.
    const Secret& password = parse.config.find("a")->options.login->password;
    std::ostringstream printed;
    printed << password;
    // Eight asterisks for a password of seven characters, and the same eight below for one of six:
    // the mask does not give away the length.
    EXPECT_EQ(printed.str(), "********");
    // The test library prints through the same operator, so a failing comparison would show the
    // mask and not the value.
    EXPECT_EQ(testing::PrintToString(parse.config.find("b")->options.tapPassword), "********");

    // A line that cannot be read is quoted by its wrong part, never by a secret.
    for (const char* line : {"a snpp://h login=desk:hunter2 maxlen=x", "b tap://h:1 password=hunter2x",
                             "c wctp+https://h/p code=hunter2 version=9"}) {
        SCOPED_TRACE(line);
        // Each line has one mistake beside or in its secret. In the first and third another option
        // is wrong; in the second the password itself is too long, so the error cannot quote the
        // wrong value as it does elsewhere.
        const std::string error = onlyError(line);
        EXPECT_NE(error, "");
        // The value searched for is also the beginning of the longer password in the second line,
        // so one search serves for all three.
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

// Masking works on text about to be shown and replaces the value wherever it stands, leaving the
// characters around it as they are.
TEST(SecretMask, EveryOccurrenceOfTheValueIsMasked)
{
    EXPECT_EQ(maskSecret("LOGI desk pw\r\n", Secret("pw")), "LOGI desk ********\r\n");
    // The value stands at the start, in the middle and at the end; all three places are masked.
    EXPECT_EQ(maskSecret("aXaXa", Secret("a")), "********X********X********");
    // A mask that itself holds the value is not masked again.
    EXPECT_EQ(maskSecret("**", Secret("*")), "****************");
    EXPECT_EQ(maskSecret("nothing here", Secret("")), "nothing here");
}

using CarriersFileLoad = HeadlessTest;

// A missing file is no error: the parse is good and there is no warning. Only the present flag
// tells it from a file that was read.
TEST_F(CarriersFileLoad, WithoutTheFileNothingChanges)
{
    const CarriersFile file = loadCarriersFile();
    EXPECT_FALSE(file.present);
    EXPECT_TRUE(file.parse.ok());
    EXPECT_EQ(file.warning, "");
}

// Two things must meet for a warning: the file holds a secret, and its mode lets group or others
// read it. A login without a password is no secret, so mode 0644 passes there, and a file with no
// secret passes even with 0666.
TEST_F(CarriersFileLoad, AFileWithPasswordsThatOthersMayReadIsWarnedOf)
{
    struct Case {
        const char* name;
        const char* text;
        mode_t mode;
        bool warned;
    };
    // 0640 and 0604 each open one of the two read bits, to show that either is enough.
    const Case cases[] = {
        {"password, 0644", "a snpp://h login=desk:pw\n", 0644, true},
        {"password, 0640", "a snpp://h login=desk:pw\n", 0640, true},
        {"password, 0604", "a tap://h:1 password=PW\n", 0604, true},
        {"security code, 0644", "a wctp+https://h/p code=c\n", 0644, true},
        {"password, 0600", "a snpp://h login=desk:pw\n", 0600, false},
        {"login without password, 0644", "a snpp://h login=desk\n", 0644, false},
        {"no secret, 0666", "a snpp://h\n", 0666, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(carriersFileName, c.text);
        // Set for each case after writing, because the file stays from one case to the next and
        // would otherwise keep the mode of the one before.
        ASSERT_EQ(chmod(carriersFileName, c.mode), 0);
        const CarriersFile file = loadCarriersFile();
        EXPECT_TRUE(file.present);
        // The warning is not an error: the carriers of such a file can still be used.
        EXPECT_TRUE(file.parse.ok()) << errorsOf(file.parse);
        if (c.warned)
            EXPECT_EQ(file.warning, "WARNING: carriers.conf holds passwords and may be read by group or others; "
                                    "chmod 600 carriers.conf");
        else
            EXPECT_EQ(file.warning, "");
    }
}

// A file that is there but cannot be read must not be taken for a missing one, as that would
// quietly send every page by the modem.
TEST_F(CarriersFileLoad, AFileThatCannotBeReadStopsDeliveryThroughIt)
{
    // A directory under the file's name cannot be read as a file by any user, whereas a mode
    // without read bits would not stop a test run as root.
    ASSERT_EQ(mkdir(carriersFileName, 0700), 0);
    const CarriersFile file = loadCarriersFile();
    EXPECT_TRUE(file.present);
    // Asserted, since the first error is taken from the list next.
    ASSERT_FALSE(file.parse.ok());
    // The fault is with the file as a whole, so the message has no line number; the reason after
    // it is the system's own.
    EXPECT_EQ(describeConfigError(file.parse.errors[0]), "carriers.conf: cannot be read: Is a directory");
}

}  // namespace
