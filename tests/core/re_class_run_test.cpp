// The runs of a plain byte class that a simple repeat counts, sixteen bytes
// at a time by the class's nibble tables: the tables tell every byte as the
// bitmap does, and a pattern's matches answer as the byte steps' do (the
// shortcuts off), on every vector road this processor has, over runs that
// end at every place of a block and over long subjects.
#include "re_fixture.h"

#include <random>
#include <string>
#include <vector>

#include "ds/src/prxsearch.h"

namespace {

bool member(const uint8_t* bitmap, int32_t c) { return (bitmap[c >> 3] >> (c & 7)) & 1; }

TEST(ClassNibbles, TablesTellEveryByteOrRefuse)
{
    auto bitmap_of = [](auto in) {
        std::vector<uint8_t> b(32, 0);
        for (int32_t c = 0; c < 256; c++)
            if (in(c))
                b[c >> 3] |= static_cast<uint8_t>(1u << (c & 7));
        return b;
    };
    std::mt19937 rng(16);
    std::vector<std::vector<uint8_t>> classes = {
        bitmap_of([](int32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }),
        bitmap_of([](int32_t c) { return c != '"' && c != '\''; }),
        bitmap_of([](int32_t c) { return c >= 0x80; }),
        bitmap_of([](int32_t) { return true; }),
        bitmap_of([](int32_t) { return false; }),
        bitmap_of([](int32_t c) { return c == 0 || c == 0xFF; }),
        bitmap_of([](int32_t c) { return c != '\n'; }),
    };
    // Random classes over a few rows, each row one of a few sets.
    for (int32_t k = 0; k < 200; k++) {
        uint16_t sets[8];
        for (uint16_t& s : sets)
            s = static_cast<uint16_t>(rng());
        std::vector<uint8_t> b(32, 0);
        const int32_t kinds = 1 + k % 8;
        for (int32_t h = 0; h < 16; h++) {
            uint16_t row = rng() % 3 ? sets[rng() % kinds] : 0;
            for (int32_t l = 0; l < 16; l++)
                if ((row >> l) & 1)
                    b[(h * 16 + l) >> 3] |= static_cast<uint8_t>(1u << (l & 7));
        }
        classes.push_back(b);
    }
    for (size_t i = 0; i < classes.size(); i++) {
        re_class_nibbles t;
        ASSERT_TRUE(class_nibbles_make(classes[i].data(), &t)) << "class " << i;
        for (int32_t c = 0; c < 256; c++)
            ASSERT_EQ((t.lo[c & 15] & t.hi[c >> 4]) != 0, member(classes[i].data(), c)) << "class " << i << ", byte " << c;
    }
    // Nine different rows are more than the tables' eight bits tell apart.
    std::vector<uint8_t> nine(32, 0);
    for (int32_t h = 0; h < 9; h++)
        nine[(h * 16 + h) >> 3] |= static_cast<uint8_t>(1u << ((h * 16 + h) & 7));
    re_class_nibbles t;
    EXPECT_FALSE(class_nibbles_make(nine.data(), &t));
}

class ClassRuns : public prxtest::Engine {
protected:
    void TearDown() override
    {
        search_vector_level_cap(3);
        prxtest::Engine::TearDown();
    }
};

TEST_F(ClassRuns, MatchesAnswerAsTheByteStepsDo)
{
    // {pattern, flags, classes noted for tables}
    struct Case {
        const char* pattern;
        const char* flags;
        int32_t tables;
    };
    const Case cases[] = {
        {"\\b[0-9A-Za-z_]+\\b", "", 1},
        {"[a-zA-Z]+ing", "", 1},
        {"[\"'][^\"']{0,30}[?!.][\"']", "", 1},
        {"x[a-c]{3,20}y", "", 1},
        {"([a-z]+)-([0-9]*)", "", 2},
        {"[\\x80-\\xff]+z", "", 1},
        {"a[^\\n]*b", "", 1},
        {"[a-z]*?z", "", 1},
        {"(?:[A-Z][a-z]+\\s*){2,4}", "", 1},
        {"[aeiou]+[^aeiou ]+", "i", 2},
    };
    // Runs of every length around the sixteen-byte blocks, ending at every
    // place of one, in subjects short and long.
    std::vector<std::string> subjects;
    for (int32_t n = 0; n <= 40; n++) {
        subjects.push_back(std::string(n, 'a') + "ing-12 'Quote " + std::string(n, 'b') + "?'");
        subjects.push_back("x" + std::string(n, 'c') + "y \xe9\xe8" + std::string(n, '\x90') + "z");
        subjects.push_back("a" + std::string(n, 'q') + "\nb Alpha Beta Gamma" + std::string(n % 17, ' ') + "Delta");
    }
    std::mt19937 rng(70);
    const char alphabet[] = "abcingxyzAB Z019_-'\"?!.\n\x80\xff";
    std::string long_subject;
    while (long_subject.size() < 3000) {
        const size_t run = rng() % 40;
        const char c = alphabet[rng() % (sizeof alphabet - 1)];
        long_subject += std::string(run, c);
        long_subject += alphabet[rng() % (sizeof alphabet - 1)];
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        re_compiled* rx = compile(c.pattern, c.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        EXPECT_EQ(rx->accel ? rx->accel->class_nibble_count : 0, c.tables);
        for (int32_t level : {3, 0}) {
            SCOPED_TRACE(testing::Message() << "vector level " << level);
            search_vector_level_cap(level);
            expect_same_both_ways(rx, c.flags, subjects);
            // Over the long subject, every 7th start.
            gcb->multiline = 0;
            for (int32_t start = 0; start <= static_cast<int32_t>(long_subject.size()); start += 7) {
                std::vector<int32_t> with = all_groups(rx, long_subject, start);
                gcb->re_shortcuts_off = true;
                std::vector<int32_t> without = all_groups(rx, long_subject, start);
                gcb->re_shortcuts_off = false;
                ASSERT_EQ(with, without) << "long subject, from " << start;
            }
        }
        // The compile notes the classes; the first run long enough made
        // the word class's tables.
        if (std::string(c.pattern) == "\\b[0-9A-Za-z_]+\\b") {
            EXPECT_EQ(rx->accel->class_nibbles[0].state, RE_NIBBLES_MADE);
        }
        gcb->re_hook_free(gcb, rx);
    }
}

}  // namespace
