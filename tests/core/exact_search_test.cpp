// The search of an exact literal of three bytes or more by three of its
// bytes at once (a prepared search string's pair scan, and a set of one
// such literal), by every vector road this processor has, against a plain
// search: needles of common and rare bytes, repeated bytes and near misses
// that make candidates fail (more than the scan takes before it leaves the
// rest to the skip table), over subjects of every length up to a few
// blocks and a few of thousands of bytes, each in a block of exactly its
// length, so that a read outside it shows under the sanitizer.
#include "re_fixture.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ds/src/prxsearch.h"

namespace {

class ExactSearch : public prxtest::Engine {
protected:
    void TearDown() override
    {
        search_vector_level_cap(3);
        prxtest::Engine::TearDown();
    }
    // The needle as a search string, prepared as a check substring is
    // (its skip table filled by the first search that needs it).
    SV* prepared(const std::string& needle)
    {
        SV* sv = nullptr;
        boyer_moore_make(gcb, &sv, needle.data(), needle.size(), 0);
        return sv;
    }
    // The searches from each start of froms over subject, held in a block
    // of exactly its length: the search string's, and the set's of one
    // literal when one is given.
    void expect_leftmost(SV* sv, const re_accel* set, const std::string& needle, const std::string& subject,
                         const std::vector<size_t>& froms)
    {
        const size_t len = subject.size();
        std::unique_ptr<char[]> block(new char[len + (len ? 0 : 1)]);
        std::memcpy(block.get(), subject.data(), len);
        char* b = block.get();
        for (size_t from : froms) {
            if (from > len)
                continue;
            size_t at = subject.find(needle, from);
            char* want = at == std::string::npos ? nullptr : b + at;
            ASSERT_EQ(boyer_moore_search(gcb, b + from, b + len, sv, 0), want)
                << "from " << from << " in '" << subject << "'";
            if (set) {
                ASSERT_EQ(find_literal_set(b, static_cast<int64_t>(from), static_cast<int64_t>(len), set, gcb->fold_table),
                          want ? static_cast<int64_t>(at) : -1)
                    << "set, from " << from << " in '" << subject << "'";
            }
        }
    }
};

TEST_F(ExactSearch, EveryRoadFindsTheLeftmost)
{
    const std::string needles[] = {"aei", "aaab", "abab", "the", "Sherlock Holmes", "zqx", "a\nb",
                                   "abcdefghij-klmnopqrstuvwxyz", std::string(70, 'a') + "b"};
    std::mt19937 rng(70);
    for (int32_t level = 3; level >= 0; level--) {
        search_vector_level_cap(level);
        for (const std::string& needle : needles) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", needle " << testing::PrintToString(needle));
            SV* sv = prepared(needle);
            // The needle twice as alternatives: a set of one literal.
            re_compiled* rx = needle.find('\n') == std::string::npos ? compile(needle + "|" + needle) : nullptr;
            const re_accel* set = rx && rx->accel && rx->accel->set_count == 1 ? rx->accel : nullptr;
            // A near miss: the needle with a byte changed that the scan
            // does not test first (its middle, for a long needle).
            std::string miss = needle;
            miss[miss.size() / 2] = '#';
            const std::string pieces[] = {needle, needle.substr(1), needle.substr(0, needle.size() - 1), miss,
                                          std::string(1, needle[0]), "a", "ei", "-"};
            for (int k = 0; k < 60; k++) {
                std::string subject;
                const size_t len = k < 50 ? rng() % 300 : 2000 + rng() % 3000;
                // Near misses close together, often enough that the scan
                // gives up on them and the skip table takes the rest.
                const bool misses = k % 5 == 0;
                while (subject.size() < len)
                    subject += misses && rng() % 8 ? miss : pieces[rng() % std::size(pieces)];
                subject.resize(len);
                if (misses && rng() % 2)
                    subject += needle;
                std::vector<size_t> froms = {0, 1, subject.size() / 3, subject.size() / 2};
                if (subject.size() < 140)
                    for (size_t f = 2; f <= subject.size(); f++)
                        froms.push_back(f);
                expect_leftmost(sv, set, needle, subject, froms);
            }
            // The needle at every place of subjects of every length up to
            // a few blocks of the widest road.
            for (size_t len = needle.size(); len <= 200; len += len < 140 ? 1 : 7)
                for (size_t at = 0; at + needle.size() <= len; at += 1 + at / 16) {
                    std::string subject(len, '-');
                    subject.replace(at, needle.size(), needle);
                    expect_leftmost(sv, set, needle, subject, {0, at, at + 1});
                }
            if (rx)
                pregfree(gcb, rx);
            sv_release(gcb, sv);
        }
    }
}

}  // namespace
