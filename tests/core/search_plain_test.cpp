// The finder's plain search of a check substring (three bytes or more, no
// tail mark, a rare byte) by the offsets its plan keeps: the leftmost
// occurrence, as boyer_moore_search finds it, in every range of subjects
// built from the needle's own bytes, including those where the rarest
// byte is common enough to hand the rest to boyer_moore_search.
#include <random>
#include <string>
#include <vector>

#include "ds/src/prxre.h"
#include "ds/src/prxsearch.h"
#include "ds/src/prxsv.h"
#include "fixture.h"

namespace {

using prxtest::Interp;

class SearchPlain : public Interp {};

// The two offsets a literal is first scanned by: the first offset of the
// rarest byte, then the first of the rarest among the other offsets (the
// first again for a literal of one byte); under a fold table a byte counts
// as the commoner of itself and its fold.
TEST(RareBytePair, FirstRarestThenFirstRarestOfTheRest)
{
    uint8_t fold[256];
    for (int c = 0; c < 256; c++)
        fold[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
    const std::string alphabets[] = {"etaoinshr", "QZXJKqzxjk", "eeeeeeeeQ", "aA", std::string("\0\xff\n e", 5)};
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; round++) {
        const std::string& a = alphabets[rng() % std::size(alphabets)];
        std::string lit(1 + rng() % 40, ' ');
        for (char& c : lit)
            c = a[rng() % a.size()];
        const auto* s = reinterpret_cast<const uint8_t*>(lit.data());
        const int64_t len = static_cast<int64_t>(lit.size());
        for (const uint8_t* f : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(fold)}) {
            auto rarity = [&](int64_t i) {
                uint8_t r = byte_frequency_table[s[i]];
                return f ? std::max(r, byte_frequency_table[f[s[i]]]) : r;
            };
            int64_t want1 = 0;
            for (int64_t i = 1; i < len; i++)
                if (rarity(i) < rarity(want1))
                    want1 = i;
            int64_t want2 = len > 1 ? (want1 == 0 ? 1 : 0) : 0;
            for (int64_t i = 0; i < len; i++)
                if (i != want1 && rarity(i) < rarity(want2))
                    want2 = i;
            int64_t o1 = -1, o2 = -1;
            rare_byte_pair(s, len, f, &o1, &o2);
            ASSERT_EQ(o1, want1) << lit << (f ? " folded" : "");
            ASSERT_EQ(o2, want2) << lit << (f ? " folded" : "");
        }
    }
}

TEST_F(SearchPlain, LeftmostAsBoyerMoore)
{
    const std::string needles[] = {"Holmes", "zqxjk", "QQQ", "aQb", "xyzzy", "Qab", "abQ", "QaQaQ"};
    for (const std::string& n : needles) {
        SCOPED_TRACE(n);
        SV* sv = nullptr;
        boyer_moore_make(gcb, &sv, n.data(), n.size(), 0);
        int64_t o1 = 0, o2 = 0;
        rare_byte_pair(reinterpret_cast<const uint8_t*>(n.data()), static_cast<int64_t>(n.size()), nullptr, &o1, &o2);
        ASSERT_TRUE(search_plain_rare(static_cast<uint8_t>(n[o1])));
        re_finder_plan plan{};
        plan.text = sv_pv(sv);
        plan.length = static_cast<int32_t>(n.size());
        plan.plain = true;
        plan.rare_o1 = static_cast<int32_t>(o1);
        plan.rare_o2 = static_cast<int32_t>(o2);
        // Subjects: pieces of the needle, its rarest byte alone (many
        // times: more hits than the plain search takes) and filler.
        const std::string pieces[] = {n, n.substr(0, n.size() - 1), n.substr(1), std::string(1, n[o1]),
                                      std::string(12, n[o1]), "..", n.substr(0, 2)};
        std::vector<std::string> subjects = {""};
        for (int round = 0; round < 3; round++) {
            std::vector<std::string> next;
            for (const std::string& s : subjects)
                for (const std::string& p : pieces)
                    next.push_back(s + p);
            subjects.insert(subjects.end(), next.begin(), next.end());
        }
        for (const std::string& s : subjects) {
            std::vector<char> buf(s.begin(), s.end());
            buf.push_back('\0');
            const char* b = buf.data();
            for (size_t from = 0; from <= s.size(); from++)
                for (size_t to = from; to <= s.size(); to += 1 + (to - from) / 3) {
                    const char* want = search_prepared(gcb, b + from, b + to, sv);
                    const char* got = search_plain(gcb, b + from, b + to, sv, plan);
                    ASSERT_EQ(got, want) << "'" << s << "' [" << from << ", " << to << ")";
                }
        }
        sv_release(gcb, sv);
    }
}

}  // namespace
