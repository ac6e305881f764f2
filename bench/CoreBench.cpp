// The core of a conversion without files, fonts or Qt: the run (document fill)
// and the HTML translation at 999 rows of a 4000 × 3000 photo-like picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/ByteSink.h"
#include "common/CodePage.h"
#include "convert/ConvertRun.h"
#include "convert/Raster.h"
#include "result/ClipboardHtml.h"
#include "result/HtmlFragment.h"

namespace {

using namespace kolvara;

constexpr int32_t kRows = 999;

// Every character a 12 × 12 cell, so a 4:3 picture gives 1,332 columns at 999 rows.
class SquareCells : public TextMeasurer {
  public:
    // "■" is two bytes in code page 932 but one UTF-16 unit, so counting units gives a width of 12
    // where bytes would give 24.
    Extent Measure(std::string_view cp932) const override {
        return {static_cast<int32_t>(codepage::Utf16LengthOfCp932(cp932)) * 12, 12};
    }
};

// Smooth shading with grain, so that neighbouring cells rarely share a colour,
// as in a photograph.
const Raster& Photo() {
    // Built once, on the first call; the fixed seed gives every run the same pixels, which keeps
    // timings comparable.
    static const Raster photo = [] {
        Raster r(4000, 3000);
        uint32_t seed = 12345;
        for (int32_t y = 0; y < r.Height(); ++y) {
            uint32_t* row = r.Row(y);
            for (int32_t x = 0; x < r.Width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // The top four bits, 0 to 15, become -8 to 7. The low bits of a generator modulo
                // 2^32 repeat after short periods and would show as a pattern.
                const int grain = static_cast<int>(seed >> 28) - 8;
                const auto channel = [&](double v) {
                    return static_cast<uint32_t>(std::clamp(static_cast<int>(v) + grain, 0, 255));
                };
                const uint32_t red = channel(128 + 100 * std::sin(x * 0.002 + y * 0.001));
                const uint32_t green = channel(128 + 90 * std::cos(y * 0.003));
                // Blue needs the clamp: at x = 0 a grain of -8 would give -8, and at x = 3999 the
                // base 254 plus 7 would give 261.
                const uint32_t blue = channel(x * 255.0 / 4000);
                row[x] = 0xFF000000u | red << 16 | green << 8 | blue;
            }
        }
        return r;
    }();
    return photo;
}

const std::string& Block() {
    static const std::string block = *codepage::Utf8ToCp932("■");
    return block;
}

// Filled on the first call, then shared by the translation benchmarks. They call it before their
// timed loop, so the conversion is not part of their results.
RichEditDocument& Converted() {
    static RichEditDocument document = [] {
        RichEditDocument d(ResultBaseFormat());
        ConvertPictureToText(d, Photo().View(), kRows, Block(), SquareCells());
        return d;
    }();
    return document;
}

void BM_Run(benchmark::State& state) {
    const RasterView picture = Photo().View();
    for (auto _ : state) {
        // A new document in each round keeps text from piling up; creating and destroying it is
        // part of the measured time.
        RichEditDocument document(ResultBaseFormat());
        ConvertPictureToText(document, picture, kRows, Block(), SquareCells());
        benchmark::DoNotOptimize(document.TextLength());
    }
}
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);

void BM_Fragment(benchmark::State& state) {
    RichEditDocument& document = Converted();
    const HtmlCredits credits = DefaultCredits();
    for (auto _ : state) {
        const std::string fragment = RichTextToHtmlFragment(document, credits);
        // A plain counter, not a rate: the last value set is reported, so 250,000,000 bytes would
        // show as 250.
        state.counters["MB"] = static_cast<double>(fragment.size()) / 1e6;
    }
}
BENCHMARK(BM_Fragment)->Unit(benchmark::kMillisecond);

void BM_Payload(benchmark::State& state) {
    RichEditDocument& document = Converted();
    const HtmlCredits credits = DefaultCredits();
    for (auto _ : state) {
        const std::string payload = RichTextToClipboardHtml(document, credits);
        benchmark::DoNotOptimize(payload.data());
    }
}
BENCHMARK(BM_Payload)->Unit(benchmark::kMillisecond);

// The converter's way: through a small buffer, the bytes dropped.
void BM_StreamedPayload(benchmark::State& state) {
    RichEditDocument& document = Converted();
    const HtmlCredits credits = DefaultCredits();
    // 1,048,576 bytes, allocated before the loop so that its cost is not measured.
    std::vector<char> buffer(size_t{1} << 20);
    for (auto _ : state) {
        uint64_t handed = 0;
        ByteSink sink(buffer.data(), buffer.size(),
                      [&](std::string_view bytes) { handed += bytes.size(); });
        WriteClipboardHtml(sink, document, credits, ClipboardHtmlPart::kPayload);
        // Hands over what still sits in the buffer, so that the count covers the whole payload.
        sink.Flush();
        benchmark::DoNotOptimize(handed);
    }
}
BENCHMARK(BM_StreamedPayload)->Unit(benchmark::kMillisecond);

// The first of the payload's two passes alone.
void BM_FragmentLength(benchmark::State& state) {
    RichEditDocument& document = Converted();
    const HtmlCredits credits = DefaultCredits();
    for (auto _ : state) benchmark::DoNotOptimize(HtmlFragmentLength(document, credits));
}
BENCHMARK(BM_FragmentLength)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main(), which runs the benchmarks registered above, or those chosen with
// --benchmark_filter.
BENCHMARK_MAIN();
