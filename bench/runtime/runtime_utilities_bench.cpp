// Costs of the common utilities, each beside a baseline measured in the same
// run, so the figures read as ratios:
// - search matching against the case-folding copy it must make anyway;
// - e-mail validation against the at-sign scan that rejects most texts;
// - time parsing and formatting against a plain snprintf of the same fields;
// - cache stores of new keys in a full cache (eviction) against hits.
#include "core/runtime/Cache.h"
#include "core/runtime/EmailUtils.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TimeUtils.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string kName = "Weekly Planning Meeting (Engineering) with Product and Design";

void BM_FoldCopyBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        std::string copy(kName);
        for (auto& c : copy)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_FoldCopyBaseline);

void BM_IsPrefixWithSplit(benchmark::State& state)
{
    std::vector<HitPositionInfo> hits;
    for (auto _ : state) {
        hits.clear();
        benchmark::DoNotOptimize(StringUtils::isPrefixWithSplit("eng pro", kName, hits, ""));
    }
}
BENCHMARK(BM_IsPrefixWithSplit);

void BM_AtSignScanBaseline(benchmark::State& state)
{
    const std::string text = "someone.with.a.long.name+tag@sub.example.com";
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find('@'));
}
BENCHMARK(BM_AtSignScanBaseline);

void BM_EmailWithoutAtSign(benchmark::State& state)
{
    const std::string text = "someone.with.a.long.name+tag.sub.example.com";
    for (auto _ : state)
        benchmark::DoNotOptimize(teliq::EmailUtils::isValid(text));
}
BENCHMARK(BM_EmailWithoutAtSign);

void BM_EmailValid(benchmark::State& state)
{
    const std::string text = "someone.with.a.long.name+tag@sub.example.com";
    for (auto _ : state)
        benchmark::DoNotOptimize(teliq::EmailUtils::isValid(text));
}
BENCHMARK(BM_EmailValid);

void BM_SnprintfBaseline(benchmark::State& state)
{
    char buffer[32];
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", 2017, 7, 14, 2, 40, 0, 123);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_SnprintfBaseline);

void BM_FromUnixEpochToZulu(benchmark::State& state)
{
    int64_t t = 1500000000123;
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeUtils::fromUnixEpochToZulu(t++));
}
BENCHMARK(BM_FromUnixEpochToZulu);

void BM_ToUnixEpoch(benchmark::State& state)
{
    const std::string text = "2017-07-14T04:40:00.123+02:00";
    for (auto _ : state)
        benchmark::DoNotOptimize(TimeUtils::toUnixEpoch(text));
}
BENCHMARK(BM_ToUnixEpoch);

void BM_CacheHit(benchmark::State& state)
{
    Utils::Cache<int, std::string> cache;
    cache.reserve(static_cast<std::size_t>(state.range(0)));
    for (int k = 0; k < state.range(0); ++k)
        cache.insert(k, "value");
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.get(k));
        k = (k + 7) % static_cast<int>(state.range(0));
    }
}
BENCHMARK(BM_CacheHit)->Arg(50)->Arg(1000);

void BM_CacheStoreNewKeysWhenFull(benchmark::State& state)
{
    Utils::Cache<int, std::string> cache;
    cache.reserve(static_cast<std::size_t>(state.range(0)));
    int k = 0;
    for (; k < state.range(0); ++k)
        cache.insert(k, "value");
    for (auto _ : state)
        cache.insert(k++, "value");
}
BENCHMARK(BM_CacheStoreNewKeysWhenFull)->Arg(50)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
