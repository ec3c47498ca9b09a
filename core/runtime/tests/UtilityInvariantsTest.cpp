// Invariants of the text parsers over many generated inputs (fixed seed).
#include "core/runtime/Base64.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimeUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string randomText(std::mt19937& rng, const std::string& alphabet, std::size_t maxLength)
{
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text(length(rng), ' ');
    for (auto& c : text)
        c = alphabet[pick(rng)];
    return text;
}

TEST(UtilityInvariants, SearchHitsLieInTheTextAndMatchQueryWords)
{
    std::mt19937 rng(20261217);
    const std::string alphabet = "abAB (),-\t\xC3\xA9";
    for (int i = 0; i < 20000; ++i) {
        const std::string query = randomText(rng, "ab (-", 6);
        const std::string text = randomText(rng, alphabet, 24);
        std::vector<HitPositionInfo> hits;
        const bool found = StringUtils::isPrefixWithSplit(query, text, hits, "-");
        ASSERT_EQ(found, !hits.empty()) << query << "|" << text;
        for (std::size_t h = 0; h < hits.size(); ++h) {
            ASSERT_LE(hits[h].end, text.size());
            ASSERT_GT(hits[h].length(), 0u);
            if (h > 0) {
                ASSERT_LE(hits[h - 1].start, hits[h].start);
            }
            std::string piece = text.substr(hits[h].start, hits[h].length());
            for (auto& c : piece)
                c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
            ASSERT_NE(query.find(piece), std::string::npos) << query << "|" << text;
        }
    }
}

TEST(UtilityInvariants, TimeParserReadsMutatedTextsConsistently)
{
    // Valid texts with one to three bytes changed: each either reads as -1 or
    // as a time whose own text reads back the same.
    std::mt19937 rng(42);
    const std::string alphabet = "0123456789-:T.Z+ x";
    std::uniform_int_distribution<int64_t> when(-30610224000000, 253402300799999); // years 1000 to 9999
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> edits(1, 3);
    const std::string zones[] = {"Z", "+02:00", "-05:30", ""};
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = TimeUtils::fromUnixEpochToZulu(when(rng));
        text.pop_back();
        text += zones[i % 4];
        for (int e = edits(rng); e > 0; --e)
            text[std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng)] = alphabet[pick(rng)];
        const long ms = TimeUtils::toUnixEpoch(text);
        if (ms == -1 || ms < -30610224000000 || ms > 253402300799999)
            continue;
        ++parsed;
        ASSERT_EQ(TimeUtils::toUnixEpoch(TimeUtils::fromUnixEpochToZulu(ms)), ms) << text;
    }
    EXPECT_GT(parsed, 1000);
}

TEST(UtilityInvariants, Base64RoundTrips)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t n = 0; n < 300; ++n) {
        std::vector<unsigned char> data(n);
        for (auto& b : data)
            b = static_cast<unsigned char>(byte(rng));
        const std::string text = base64Encode(data);
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
        ASSERT_EQ(base64Decode(text), data);
        std::string unpadded = text;
        while (!unpadded.empty() && unpadded.back() == '=')
            unpadded.pop_back();
        ASSERT_EQ(base64Decode(unpadded), data);
    }
}

} // namespace
