// Settings from the host: name/value store wrappers, option lookup and the
// 8-bit to UTF-16 conversion.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "mmfixture.h"

namespace {

using StoreTest = prxtest::MmTest;
using prxtest::u16;

// The wrappers take the name as UTF-16 while the toolkit's setters take it as narrow text. The
// tests spell it out again there, so both spellings must stay the same.
const char16_t NAME[] = u"OSENV.TOV_TEST";

TEST_F(StoreTest, TextReadsStopAtTheCapacity)
{
    tk->set_text("OSENV.TOV_TEST", "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    char16_t buf[40];
    // The capacity counts the terminator: of the 26 letters, 15 places hold A to N, which is 14
    // characters, and the closing zero.
    EXPECT_EQ(xknrtget(NAME, 0, buf, 15), 14);
    EXPECT_EQ(std::u16string(buf), u"ABCDEFGHIJKLMN");
    // NAME has 14 characters, so this call gives its length, while the calls with 0 find the same
    // entry without one.
    EXPECT_EQ(xknrtget(NAME, 14, buf, 40), 26);
    buf[0] = u'x';
    // With no capacity there is no room even for a terminator, so the buffer must stay as it was;
    // the x put there just before shows it. A negative capacity comes back as the result, and a
    // capacity of 1 holds the terminator alone.
    EXPECT_EQ(xknrtget(NAME, 0, buf, 0), 0);
    EXPECT_EQ(buf[0], u'x');
    EXPECT_EQ(xknrtget(NAME, 0, buf, -3), -3);
    EXPECT_EQ(xknrtget(NAME, 0, buf, 1), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(xknrtget(u"OSENV.NONE", 0, buf, 40), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(xknrtget(nullptr, 0, buf, 40), 0);
    EXPECT_TRUE(tk->prints.empty());
    EXPECT_TRUE(tk->messages.empty());
}

// A store that writes part of a text and then fails: the read counts as
// failed, and the buffer still holds a terminated (empty) text.
TEST_F(StoreTest, FailedTextReadLeavesAnEmptyText)
{
    tk->services.nv_get = [](XkServices*, const char16_t*, int32_t, int32_t, void* value, int64_t size,
                             int64_t* stored) -> uint32_t {
        // The whole offered buffer is filled and its full size reported before the failure, so a
        // wrapper that looked only at the count would return seven x characters and not 0.
        std::memset(value, 'x', static_cast<size_t>(size));
        *stored = size;
        return 0x803FC0FFu;
    };
    char16_t buf[8];
    // The buffer starts out without zeros, so the zero checked below must have been written during
    // the read.
    std::memset(buf, 'y', sizeof buf);
    EXPECT_EQ(xknrtget(NAME, 0, buf, 8), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(message_codes(), std::vector<uint32_t>{0x803FC0FFu});
}

// A store that answers with byte counts outside the buffer it was offered,
// or that writes a value and then fails: the wrappers stay inside their
// buffers, and a failed read gives the default, not what the store left.
struct OddStore {
    static int64_t stored;     // the byte count the store answers for a text
    static uint32_t status;    // the status of every read but the integer one
    static uint32_t get(XkServices*, const char16_t*, int32_t, int32_t type, void* value, int64_t size,
                        int64_t* out)
    {
        if (type == XKNV_INT64)
            return XKNV_WRONG_TYPE;   // integer reads fall back to the text
        if (type == XKNV_DOUBLE) {
            // The value is written before the status goes back, so a wrapper that skipped the
            // status check would hand out 1234.5 instead of its default.
            double junk = 1234.5;
            std::memcpy(value, &junk, 8);
            *out = 8;
            return status;
        }
        // "7" then blanks, as much as fits.
        auto* t = static_cast<char16_t*>(value);
        // size is in bytes and a character takes two, hence the halving. The loop keeps to the
        // offered buffer even when stored claims far more, so damage past the end could only come
        // from the wrapper.
        for (int64_t i = 0; i < size / 2; i++)
            t[i] = i == 0 ? u'7' : u' ';
        *out = stored;
        return status;
    }
};
// get is a static member with no object of its own, so its answers live in these shared variables.
// They keep their values between reads, and a test must set both before it relies on them.
int64_t OddStore::stored = 0;
uint32_t OddStore::status = 0;

TEST_F(StoreTest, ReadsStayInsideTheirBuffersWhateverTheStoreAnswers)
{
    tk->services.nv_get = &OddStore::get;
    // stored counts bytes, two for each character: 2 gives one character, 14 gives seven, and from
    // 16 up the text is held to seven because the eighth place belongs to the terminator. The last
    // row needs more than 32 bits; cut to 32 bits its count would be 0 and the text would wrongly
    // come out empty.
    struct {
        int64_t stored;
        int32_t text_length;   // xknrtget into 8 characters
        int64_t integer;       // xknrlget, default -1
    } rows[] = {
        {-2, 0, -1},   // nothing stored: an empty text, refused as an integer
        {-1000000, 0, -1},
        {2, 1, 7},
        {14, 7, 7},
        {16, 7, 7},    // the whole buffer: the last character gives way to the terminator
        {1 << 20, 7, 7},
        {int64_t{1} << 40, 7, 7},
    };
    for (auto& r : rows) {
        OddStore::stored = r.stored;
        OddStore::status = 0;
        // The buffer has two places more than the capacity of 8 passed below. They are filled with
        // # again for every row, and a changed one would show a write past the capacity.
        char16_t buf[10];
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(xknrtget(NAME, 0, buf, 8), r.text_length) << r.stored;
        EXPECT_EQ(buf[r.text_length], 0) << r.stored;
        EXPECT_EQ(buf[8], u'#') << r.stored;
        EXPECT_EQ(buf[9], u'#') << r.stored;
        EXPECT_EQ(xknrlget(NAME, 0, -1), r.integer) << r.stored;
    }
    // A double read that fails after writing: the default, and the failure
    // is told.
    tk->messages.clear();
    OddStore::status = 0x803FC0FFu;
    EXPECT_EQ(xknrdget(NAME, 0, 2.5), 2.5);
    EXPECT_EQ(message_codes(), std::vector<uint32_t>{0x803FC0FFu});
    // An absent entry gives the default silently.
    tk->messages.clear();
    OddStore::status = XKNV_ABSENT;
    // OddStore has still written 1234.5 here, so getting -0.5 shows that the value is dropped for
    // an absent entry too, not only for a real failure.
    EXPECT_EQ(xknrdget(NAME, 0, -0.5), -0.5);
    EXPECT_TRUE(tk->messages.empty());
}

TEST_F(StoreTest, FailedReadsArePrintedIssuedAndDefaulted)
{
    tk->fail_get[u16("OSENV.TOV_TEST")] = 0x803FC0FFu;
    // Printing is made to fail as well. Each of the three reads therefore issues two messages, its
    // own status and then the status of the print, which makes the six codes expected below.
    tk->print_result = 0x803FC0EE;
    char16_t buf[8];
    EXPECT_EQ(xknrtget(NAME, 0, buf, 8), 0);
    EXPECT_EQ(xknrlget(NAME, 0, -5), -5);
    EXPECT_EQ(xknrdget(NAME, 0, 2.5), 2.5);
    EXPECT_EQ(print_texts(4), (std::vector<std::string>{
                                  "xkNameValueGet failed for OSENV.TOV_TEST in xknrtget",
                                  "xkNameValueGet failed for OSENV.TOV_TEST in xknrlget",
                                  "xkNameValueGet failed for OSENV.TOV_TEST in xknrdget",
                              }));
    // The status, then the print's own failure.
    EXPECT_EQ(message_codes(), (std::vector<uint32_t>{0x803FC0FFu, 0x803FC0EEu, 0x803FC0FFu, 0x803FC0EEu,
                                                      0x803FC0FFu, 0x803FC0EEu}));
}

TEST_F(StoreTest, IntegerReadsTakeTextUnderTheIntegerRule)
{
    // Blanks around the number, a sign and a fraction of zeros are accepted; another fraction, an
    // exponent, an empty text or a blank after the sign is refused. A number that is too large is
    // brought down to 9007199254740992, whereas one that is too far below zero is refused.
    struct {
        const char* text;
        // Since -1 serves both as the default passed in and as the mark of a refusal, no case may
        // use a text that really means -1.
        int64_t want;   // -1 refused (the default comes back)
    } cases[] = {
        {"42", 42},
        {"  42.000  ", 42},
        {"+7", 7},
        {"-12", -12},
        {"42.", 42},
        {"42.5", -1},
        {"4e2", -1},
        {"", -1},
        {"  ", -1},
        {"- 4", -1},
        {"99999999999999999", 9007199254740992ll},
        {"-99999999999999999", -1},
        {"9007199254740992", 9007199254740992ll},
    };
    for (auto& c : cases) {
        tk->set_text("OSENV.TOV_TEST", c.text);
        // Cleared for each case, so that the checks below count only the message of this text.
        tk->messages.clear();
        EXPECT_EQ(xknrlget(NAME, 0, -1), c.want) << '"' << c.text << '"';
        if (c.want == -1) {
            ASSERT_EQ(tk->messages.size(), 1u) << c.text;
            EXPECT_EQ(tk->messages[0].code, 0x8C7FE8C8u);
            EXPECT_EQ(tk->messages[0].level, 4);
            EXPECT_EQ(tk->messages[0].text, std::string("The value '") + c.text +
                                                 "' of the setting OSENV.TOV_TEST is not a whole number from "
                                                 "-9007199254740992 to 9007199254740992.");
        } else {
            EXPECT_TRUE(tk->messages.empty()) << c.text;
        }
    }
    // The bare conversion takes no default: it answers -9007199254740992 for a text it refuses,
    // such as 4e2. The 1 in the first call makes it start behind the x.
    EXPECT_EQ(xkWcsToInteger(u"x 42.00", 1), 42);
    EXPECT_EQ(xkWcsToInteger(u"99999999999999999", 0), 9007199254740992ll);
    EXPECT_EQ(xkWcsToInteger(u"4e2", 0), -9007199254740992ll);
    tk->set_int("OSENV.TOV_TEST", -77);
    EXPECT_EQ(xknrlget(NAME, 0, 0), -77);
    tk->set_double("OSENV.TOV_TEST", 3.5);
    EXPECT_EQ(xknrdget(NAME, 0, 0), 3.5);
    EXPECT_EQ(xknrdget(u"OSENV.NONE", 0, 1.25), 1.25);
}

TEST_F(StoreTest, LimitsCountDownToMinusOne)
{
    const char16_t lim[] = u"OSENV.TOV_RNG_NOTE_LIMIT";
    // Not set: the default, and nothing is written.
    EXPECT_EQ(xknrlimit(lim, 0, 100), 100);
    EXPECT_EQ(tk->find("OSENV.TOV_RNG_NOTE_LIMIT"), nullptr);
    // The entry now exists but holds no number, so the first call below starts from the default
    // and, unlike the call before, writes it to the store.
    tk->declare("OSENV.TOV_RNG_NOTE_LIMIT");
    std::vector<int64_t> got;
    // Call i returns 100 - i: the first gives 100, the one with index 100 gives 0 and index 101
    // gives -1. From there the value stays at -1, which the last call confirms.
    for (int i = 0; i < 103; i++)
        got.push_back(xknrlimit(lim, 0, 100));
    EXPECT_EQ(got[0], 100);
    EXPECT_EQ(got[1], 99);
    EXPECT_EQ(got[100], 0);
    EXPECT_EQ(got[101], -1);
    EXPECT_EQ(got[102], -1);
    // The note comes once, with the call that reads 1.
    ASSERT_EQ(tk->messages.size(), 1u);
    EXPECT_EQ(tk->messages[0].code, 0x8C7FE8CAu);
    EXPECT_EQ(tk->messages[0].level, 2);
    EXPECT_EQ(tk->find("OSENV.TOV_RNG_NOTE_LIMIT")->i, -1);

    // A text limit stays text.
    tk->set_text("OSENV.TOV_RNG_NOTE_LIMIT", "5");
    // A call that finds a number returns the one below it, so 5 gives 4; only a call that finds
    // none returns the default itself.
    EXPECT_EQ(xknrlimit(lim, 0, 100), 4);
    EXPECT_EQ(tk->find("OSENV.TOV_RNG_NOTE_LIMIT")->text, u"4");
    EXPECT_EQ(tk->writes.back(), "4");
}

TEST_F(StoreTest, TracesWhenTheDebugSettingIsSet)
{
    // Declaring the setting is enough to switch the traces on; it gets no value here.
    tk->declare("OSENV.TOV_XKNR_DEBUG");
    tk->set_text("OSENV.TOV_TEST", "7");
    char16_t buf[8];
    xknrtget(NAME, 0, buf, 8);
    xknrlget(NAME, 0, 0);
    tk->set_double("OSENV.TOV_D", 0.5);
    xknrdget(u"OSENV.TOV_D", 0, 0);
    // L exists without a value, so xknrlimit stores its default first. That is why an xknrlset
    // line comes before its own trace line, and why the level 4 list below has an entry.
    tk->declare("OSENV.L");
    xknrlimit(u"OSENV.L", 0, 100);
    EXPECT_EQ(print_texts(1), (std::vector<std::string>{
                                  "xknrtget(OSENV.TOV_TEST)='7'",
                                  "xknrlget(OSENV.TOV_TEST)=7",
                                  "xknrdget(OSENV.TOV_D)=                 0.5",
                                  "xknrlset(OSENV.L)=100",
                                  "xknrlimit(OSENV.L)=100",
                              }));
    EXPECT_EQ(print_texts(4), (std::vector<std::string>{
                                  "xkNameValueGet failed for OSENV.L in xknrlimit. The existing value may not be a "
                                  "XKChar string or TOVLONG.",
                              }));
}

int32_t severity(const char16_t* name)
{
    // After the default 9 come pairs of keyword and value, tried in this order, and the closing
    // nullptr ends the list; without it the lookup would read past its arguments. No pair has the
    // value 9, so 9 means that nothing matched.
    return xknrlook(name, 0, 9, u"ERROR", 4, u"ERRORS", 4, u"WARN", 3, u"WARNING", 3, u"WARNINGS", 3, u"NOTE", 2,
                    u"NOTES", 2, u"YES", 2, u"INFO", 1, u"ALL", 0, nullptr);
}

TEST_F(StoreTest, KeywordLookup)
{
    const char16_t sev[] = u"OSENV.TOV_RNG_SEVERITY";
    EXPECT_EQ(severity(sev), 9);
    // Trailing blanks and letter case do not count, so this matches WARN.
    tk->set_text("OSENV.TOV_RNG_SEVERITY", "warn   ");
    EXPECT_EQ(severity(sev), 3);
    tk->set_text("OSENV.TOV_RNG_SEVERITY", "All");
    EXPECT_EQ(severity(sev), 0);
    EXPECT_TRUE(tk->messages.empty());
    // A leading blank matches nothing: reported once, cleared, default.
    tk->set_text("OSENV.TOV_RNG_SEVERITY", " warn");
    // The text is turned to upper case before it is compared, which is why the message quotes '
    // WARN'. Clearing the setting keeps the next lookup quiet: it finds an empty text and returns
    // 9 without a second message.
    EXPECT_EQ(severity(sev), 9);
    ASSERT_EQ(tk->messages.size(), 1u);
    EXPECT_EQ(tk->messages[0].code, 0x8C7FE8C9u);
    EXPECT_EQ(tk->messages[0].text,
              "The value ' WARN' of the setting OSENV.TOV_RNG_SEVERITY is not one of its keywords; the setting is "
              "cleared.");
    EXPECT_EQ(tk->find("OSENV.TOV_RNG_SEVERITY")->text, u"");
    EXPECT_EQ(severity(sev), 9);
    EXPECT_EQ(tk->messages.size(), 1u);

    tk->declare("OSENV.TOV_XKNR_DEBUG");
    tk->set_text("OSENV.TOV_RNG_SEVERITY", "note");
    EXPECT_EQ(severity(sev), 2);
    std::vector<std::string> t = print_texts(1);
    // Stops the test before the indexes below: the size is unsigned, so with fewer than three
    // lines the subtraction would wrap to a huge index.
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[t.size() - 3], "xknrlook(OSENV.TOV_RNG_SEVERITY) 'NOTE' != 'WARNINGS' 3");
    EXPECT_EQ(t[t.size() - 2], "xknrlook(OSENV.TOV_RNG_SEVERITY) 'NOTE' == 'NOTE' 2");
    EXPECT_EQ(t[t.size() - 1], "xknrlook(OSENV.TOV_RNG_SEVERITY)=2 'NOTE'");
}

TEST_F(StoreTest, OptionLookup)
{
    // A leading dash, blanks after it and letter case are ignored in the name. An option without a
    // number counts as 1, a trailing * matches any name that begins that way, and the last of
    // several entries wins. Otherwise the whole word must agree, so RNGSEED_X does not answer for
    // rngseed.
    struct {
        const char* options;
        const char* name;
        int32_t want;
    } cases[] = {
        {"RNGSEED=17 OTHER", "-rngseed", 17},
        {"RNGSEED=17 OTHER", "rngseed", 17},
        {"RNGSEED=17 OTHER", "-  rngseed", 17},
        {"RNGSEED=17 OTHER", "-other", 1},
        {"RNGSEED=17 OTHER", "-rng", 0},
        {"RNGSEED=17 OTHER", "-rngseedx", 0},
        {"RNGSEEDX=4", "-rngseed", 0},
        {"RNGSEED_X=4", "-rngseed", 0},
        {"  RNGSEED  ", "-rngseed", 1},
        {"RNG*", "-rngseed", 1},
        {"RNG*=5", "-rngseedless", 5},
        {"rngseed=-9", "-RNGSEED", -9},
        {"RNGSEED=3 RNGSEED=4", "-rngseed", 4},
        {"RNGSEED=0", "-rngseed", 0},
        {"", "-rngseed", 0},
    };
    for (auto& c : cases) {
        h->option_string = c.options;
        // Drops the calls of the case before, since the exact slot list is compared below.
        h->clear_records();
        EXPECT_EQ(xkOptionLookup(c.name), c.want) << c.options << " / " << c.name;
        std::vector<unsigned> slots;
        for (auto& call : h->calls)
            if (call.group == 39)
                slots.push_back(call.slot);
        // Slots 108, 138 and 108 follow the read through slot 56 only when the result is not 0.
        // RNGSEED=0 therefore looks the same as an option that was not found.
        if (c.want)
            EXPECT_EQ(slots, (std::vector<unsigned>{56, 108, 138, 108})) << c.options;
        else
            EXPECT_EQ(slots, (std::vector<unsigned>{56})) << c.options;
    }
}

TEST_F(StoreTest, HostToWide)
{
    char16_t out[8];
    // The length is passed and no terminator is counted, so the result is compared over exactly
    // three characters. The byte E9 becomes the single character U+00E9.
    EXPECT_EQ(xkHostToWide("mt\xE9", out, 3), 3);
    EXPECT_EQ(std::u16string(out, 3), u"mt\u00E9");
    tk->convert_result = 0x803FC0ABu;
    // A failed conversion returns 0 characters and issues the converter's status as a message.
    EXPECT_EQ(xkHostToWide("mt", out, 2), 0);
    EXPECT_EQ(message_codes(), std::vector<uint32_t>{0x803FC0ABu});
}

}  // namespace
