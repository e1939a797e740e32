#include "yl_core/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using yorla::sort_quick;

// Inputs that make a poor pivot choice quadratic, beside random ones.
std::vector<uint64_t> pattern(const char* name, size_t n) {
    std::mt19937_64 random(n);
    std::vector<uint64_t> keys(n);
    const std::string kind = name;
    for (size_t i = 0; i < n; ++i) {
        if (kind == "random") {
            keys[i] = random();
        } else if (kind == "ascending") {
            keys[i] = i;
        } else if (kind == "descending") {
            keys[i] = n - i;
        } else if (kind == "equal") {
            keys[i] = 7;
        } else if (kind == "few") {
            keys[i] = random() % 3;
        } else if (kind == "organ") {
            keys[i] = i < n / 2 ? i : n - i;
        } else if (kind == "saw") {
            keys[i] = i % 64;
        } else if (kind == "almost") {
            keys[i] = i % 100 == 0 ? random() % n : i;
        }
    }
    return keys;
}

const char* const k_patterns[] = {"random", "ascending", "descending", "equal", "few", "organ", "saw", "almost"};

TEST(SortQuick, MatchesStdSortOnEveryPatternAndSize) {
    for (const char* name : k_patterns) {
        for (size_t n : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 100u, 129u, 1000u, 50000u}) {
            std::vector<uint64_t> keys = pattern(name, n);
            std::vector<uint64_t> expected = keys;
            std::sort(expected.begin(), expected.end());
            sort_quick(keys.data(), keys.data() + keys.size(), [](uint64_t a, uint64_t b) { return a < b; });
            EXPECT_EQ(keys, expected) << name << " " << n;
        }
    }
}

// The trap of a last-element pivot: ordered, reversed or constant keys cost
// n^2 / 2 comparisons. Counted, not timed.
TEST(SortQuick, ComparisonsStayNearNLogN) {
    const size_t n = 100000;
    const double bound = 4.0 * double(n) * std::log2(double(n));
    for (const char* name : k_patterns) {
        std::vector<uint64_t> keys = pattern(name, n);
        uint64_t comparisons = 0;
        sort_quick(keys.data(), keys.data() + n, [&](uint64_t a, uint64_t b) {
            ++comparisons;
            return a < b;
        });
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << name;
        EXPECT_LT(double(comparisons), bound) << name;
    }
}

// Ties: every element is kept and the keys come out ordered; which of two
// equal keys comes first is not promised.
TEST(SortQuick, TiesKeepEveryElement) {
    struct Job {
        uint32_t key;
        uint32_t id;
    };
    std::mt19937 random(3);
    std::vector<Job> jobs;
    for (uint32_t i = 0; i < 5000; ++i) {
        jobs.push_back({uint32_t(random() % 10), i});
    }
    std::vector<Job*> pointers;
    for (Job& job : jobs) {
        pointers.push_back(&job);
    }
    sort_quick(pointers.data(), pointers.data() + pointers.size(),
               [](const Job* a, const Job* b) { return a->key < b->key; });
    EXPECT_TRUE(std::is_sorted(pointers.begin(), pointers.end(),
                               [](const Job* a, const Job* b) { return a->key < b->key; }));
    std::vector<uint32_t> ids;
    for (const Job* job : pointers) {
        ids.push_back(job->id);
    }
    std::sort(ids.begin(), ids.end());
    for (uint32_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(ids[i], i);
    }
}

// A comparison that is no strict order (NaN counted as smaller either way,
// or always true) may leave any order but must stay inside the range.
TEST(SortQuick, ComparisonsThatAreNoOrderStayInTheRange) {
    std::vector<float> values(3000);
    std::mt19937 random(9);
    for (float& value : values) {
        value = random() % 5 == 0 ? NAN : float(random() % 100);
    }
    std::vector<float> sorted = values;
    sort_quick(sorted.data(), sorted.data() + sorted.size(), [](float a, float b) { return !(a >= b); });
    auto count = [](const std::vector<float>& v) { return std::count_if(v.begin(), v.end(), [](float x) { return x != x; }); };
    EXPECT_EQ(count(sorted), count(values));

    std::vector<int> always(1000, 1);
    sort_quick(always.data(), always.data() + always.size(), [](int, int) { return true; });
    EXPECT_EQ(std::count(always.begin(), always.end(), 1), 1000);
}

} // namespace
