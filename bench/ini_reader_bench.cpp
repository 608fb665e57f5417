// Parse cost against input size for the shapes that would expose quadratic work: one long
// line (value, comment markers, byte-order marks, padding) and files of many keys or headers.
// Linear parsing shows as a steady bytes-per-second figure across the sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "settings/ini_reader.h"

namespace {

std::string Repeat(const std::string& piece, int64_t times)
{
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(times));
    for (int64_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Every key name is different, so the number of distinct keys grows with the input, unlike in
// ManyRepeatedHeaders.
std::string ManyKeys(int64_t count)
{
    std::string text = "[MAIN]\n";
    for (int64_t i = 0; i < count; ++i) {
        text += "Key" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    }
    return text;
}

template <class Make>
void ParseText(benchmark::State& state, Make make)
{
    // The text is built before the timed loop, so only parsing is measured.
    const std::string text = make(state.range(0));
    for (auto _ : state) {
        // A new reader for each iteration keeps the keys of earlier passes from adding to the work
        // of later ones.
        aa::IniReader reader;
        benchmark::DoNotOptimize(reader.Parse(text));
    }
    // The rate uses the real text length, because the range argument counts repeated pieces. For
    // LongValue, 4096 pieces of 4 bytes plus 12 fixed bytes make 16396.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void LongValue(benchmark::State& state)
{
    ParseText(state, [](int64_t n) { return "[MAIN]\nKey=" + Repeat("ab= ", n) + "\n"; });
}
void LongSlashComments(benchmark::State& state)
{
    ParseText(state, [](int64_t n) { return "[MAIN]\nKey=" + Repeat("a // ", n) + "\n"; });
}
void LongByteOrderMarks(benchmark::State& state)
{
    ParseText(state, [](int64_t n) {
        return Repeat("\xEF\xBB\xBF", n) + "Key=" + Repeat("\xEF\xBB\xBF", n) + "\n";
    });
}
void LongPadding(benchmark::State& state)
{
    // Puts a run of padding in each place around a header: before the bracket, on both sides of
    // the name and behind the closing bracket, 5n + 4 bytes in total.
    ParseText(state, [](int64_t n) {
        return Repeat(" \t", n) + "[" + Repeat(" ", n) + "S" + Repeat(" ", n) + "]" +
               Repeat(" ", n) + "\n";
    });
}
void ManyKeyLines(benchmark::State& state)
{
    ParseText(state, [](int64_t n) { return ManyKeys(n); });
}
void ManyRepeatedHeaders(benchmark::State& state)
{
    // The same section and key come back n times, so this measures the handling of duplicates.
    ParseText(state, [](int64_t n) { return Repeat("[MAIN]\nSkipIntro=0\n", n); });
}

// With the multiplier of 8 used below, each shape runs at 4096, 32768 and 262144 pieces.
constexpr int64_t kSmall = 1 << 12;
constexpr int64_t kLarge = 1 << 18;

}  // namespace

BENCHMARK(LongValue)->RangeMultiplier(8)->Range(kSmall, kLarge);
BENCHMARK(LongSlashComments)->RangeMultiplier(8)->Range(kSmall, kLarge);
BENCHMARK(LongByteOrderMarks)->RangeMultiplier(8)->Range(kSmall, kLarge);
BENCHMARK(LongPadding)->RangeMultiplier(8)->Range(kSmall, kLarge);
BENCHMARK(ManyKeyLines)->RangeMultiplier(8)->Range(kSmall, kLarge);
BENCHMARK(ManyRepeatedHeaders)->RangeMultiplier(8)->Range(kSmall, kLarge);

BENCHMARK_MAIN();
