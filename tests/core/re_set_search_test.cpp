// The search for a literal set, by every road it has (the nibble tables
// where the processor has SSSE3, each literal's byte pair, one literal's
// own pair), against a plain search of the alternatives' texts: generated
// sets of one to eight literals of one to seven bytes, plain and
// case-blind, over generated subjects held in blocks of exactly their
// length, so that a read outside the subject shows under the sanitizer.
#include "re_fixture.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ds/src/prxsearch.h"

namespace {

class SetSearch : public prxtest::Engine {
protected:
    // The first q in [from, end) where one of texts stands whole before
    // end, byte for byte or (fold) through the fold table; -1 for none.
    int64_t plain_search(const char* s, int64_t from, int64_t end, const std::vector<std::string>& texts, bool fold)
    {
        for (int64_t q = from; q < end; q++) {
            for (const std::string& t : texts) {
                if (q + static_cast<int64_t>(t.size()) > end)
                    continue;
                size_t k = 0;
                for (; k < t.size(); k++) {
                    uint8_t x = static_cast<uint8_t>(s[q + static_cast<int64_t>(k)]);
                    uint8_t y = static_cast<uint8_t>(t[k]);
                    if (x != y && !(fold && gcb->fold_table[x] == y))
                        break;
                }
                if (k == t.size())
                    return q;
            }
        }
        return -1;
    }
    // Every search road over subject from each start of froms (all: from
    // every start), in a block of exactly its length.
    void expect_searches(const re_accel* a, const std::string& subject, const std::vector<std::string>& texts,
                         bool fold, std::vector<int64_t> froms = {})
    {
        const int64_t len = static_cast<int64_t>(subject.size());
        std::unique_ptr<char[]> block(new char[subject.size() + (subject.empty() ? 1 : 0)]);
        std::memcpy(block.get(), subject.data(), subject.size());
        if (froms.empty())
            for (int64_t from = 0; from <= len; from++)
                froms.push_back(from);
        for (int64_t from : froms) {
            int64_t want = plain_search(block.get(), from, len, texts, fold);
            ASSERT_EQ(find_literal_set(block.get(), from, len, a, gcb->fold_table), want)
                << "from " << from << " in '" << subject << "'";
            ASSERT_EQ(find_literal_set_pairs(block.get(), from, len, a, gcb->fold_table), want)
                << "pairs, from " << from << " in '" << subject << "'";
        }
    }
};

// Generated sets: alternatives of literals over a small alphabet, so that
// their pieces meet often in the subjects; equal alternatives make sets of
// fewer literals, and all equal a set of one. Subjects of up to 80 bytes
// hold pieces of the literals between filler, hits at every distance from
// the sixteen-byte blocks and the end.
TEST_F(SetSearch, EveryRoadFindsTheFirstWholeLiteral)
{
    std::mt19937 rng(54);
    const std::string alphabet = "abAB\nz";
    auto text = [&](size_t n) {
        std::string t;
        for (size_t i = 0; i < n; i++)
            t += alphabet[rng() % alphabet.size()];
        return t;
    };
    int32_t sets = 0, singles = 0;
    for (int round = 0; round < 200; round++) {
        std::vector<std::string> texts;
        size_t count = 2 + rng() % 7;
        for (size_t i = 0; i < count; i++)
            texts.push_back(i > 0 && rng() % 4 == 0 ? texts[rng() % i] : text(1 + rng() % 7));
        if (round % 10 == 0)
            texts.assign(count, texts[0]);
        bool fold = rng() % 3 == 0;
        std::string pattern;
        bool single_bytes = true;
        for (const std::string& t : texts) {
            pattern += (pattern.empty() ? "" : "|") + t;
            single_bytes &= t.size() == 1;
        }
        // Literals of one byte at the start are the start class's: a byte
        // before them keeps the set.
        if (single_bytes)
            pattern = ".(?:" + pattern + ")";
        SCOPED_TRACE(pattern + (fold ? " /i" : ""));
        re_compiled* rx = compile(pattern, fold ? "i" : "");
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->accel, nullptr);
        ASSERT_GT(rx->accel->set_count, 0);
        sets++;
        singles += rx->accel->set_count == 1;
        for (int k = 0; k < 8; k++) {
            std::string subject;
            size_t len = rng() % 81;
            while (subject.size() < len) {
                if (rng() % 3 == 0)
                    subject += texts[rng() % texts.size()].substr(0, 1 + rng() % 7);
                else
                    subject += std::string(1 + rng() % 20, rng() % 2 ? '-' : 'a');
            }
            subject.resize(len);
            expect_searches(rx->accel, subject, texts, fold);
        }
        pregfree(gcb, rx);
    }
    EXPECT_GT(singles, 0);
    EXPECT_GT(sets - singles, 0);
}

// Each literal of a set at each place of subjects of every length up to
// three blocks, the rest filler: the first whole one is found, inside the
// blocks, in the last overlapping one and in a subject too short for a
// block; one cut short by the end is not.
TEST_F(SetSearch, HitsAtEveryPlace)
{
    const struct {
        const char* pattern;
        const char* flags;
        std::vector<std::string> texts;
    } sets[] = {
        {"abc|XYZ", "", {"abc", "XYZ"}},
        {".(?:>|\n)", "", {">", "\n"}},
        {"ab|Q|xyzw", "", {"ab", "Q", "xyzw"}},
        {"Sherlock|Holmes|Watson|Irene|Adler|John|Baker|Lestrade", "i",
         {"Sherlock", "Holmes", "Watson", "Irene", "Adler", "John", "Baker", "Lestrade"}},
        {"aND|caN|Ha[DS]|WaS", "", {"aND", "caN", "Ha", "WaS"}},
        {"Sherlock Holmes|Sherlock Holmes", "", {"Sherlock Holmes"}},
        {"holmes|holmes", "i", {"holmes"}},
    };
    for (const auto& s : sets) {
        SCOPED_TRACE(s.pattern);
        re_compiled* rx = compile(s.pattern, s.flags);
        ASSERT_NE(rx, nullptr) << err_text();
        ASSERT_NE(rx->accel, nullptr);
        ASSERT_EQ(rx->accel->set_count, static_cast<int32_t>(s.texts.size()));
        bool fold = std::strchr(s.flags, 'i') != nullptr;
        for (const std::string& t : s.texts) {
            for (int64_t len = 1; len <= 50; len++) {
                for (int64_t at = 0; at < len; at++) {
                    std::string subject(static_cast<size_t>(len), '-');
                    for (size_t k = 0; k < t.size() && at + static_cast<int64_t>(k) < len; k++)
                        subject[static_cast<size_t>(at) + k] = fold && k % 2 ? static_cast<char>(t[k] ^ 0x20) : t[k];
                    expect_searches(rx->accel, subject, s.texts, fold, {0, at, at + 1});
                }
            }
        }
        pregfree(gcb, rx);
    }
}

}  // namespace
