// Costs of G@PRINT's text work without a device: laying out a 40-character
// Japanese line once its glyphs are cached, and the first time (every glyph
// rasterised into the atlas), plus measuring and opening a font.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "fonts/font_library.h"
#include "platform/os/text_codec.h"

namespace {

using fonts::FontLibrary;
using fonts::FontRequest;
using fonts::GlyphQuad;

// 40 characters: kanji, kana, half-width katakana and ASCII, as game text mixes them.
const std::string& japaneseLine()
{
    static const std::string line = platform::utf8ToSjis("勇者は東の洞窟へ向かった。ＨＰが３０回復した！ｱｲﾃﾑ OK?");
    return line;
}

std::unique_ptr<fonts::Font> openDefault(FontLibrary& library)
{
    auto font = library.open(FontRequest{});
    if (font == nullptr) {
        std::fprintf(stderr, "no font for the default face\n");
        std::abort();
    }
    return font;
}

void BM_LayoutCachedLine(benchmark::State& state)
{
    FontLibrary library;
    auto font = openDefault(library);
    std::vector<GlyphQuad> quads;
    font->layoutSingleLine(japaneseLine(), 2000, 100, quads);
    for (auto _ : state) {
        font->layoutSingleLine(japaneseLine(), 2000, 100, quads);
        benchmark::DoNotOptimize(quads.data());
    }
}
BENCHMARK(BM_LayoutCachedLine);

// The atlas is cleared before each run, so every glyph is rasterised and
// written again (character lookups and advances stay cached, as they do for
// a program after its first frame).
void BM_LayoutFirstUse(benchmark::State& state)
{
    FontLibrary library;
    auto font = openDefault(library);
    std::vector<GlyphQuad> quads;
    font->layoutSingleLine(japaneseLine(), 2000, 100, quads);
    for (auto _ : state) {
        library.atlas().clear();
        font->layoutSingleLine(japaneseLine(), 2000, 100, quads);
        benchmark::DoNotOptimize(quads.data());
    }
}
BENCHMARK(BM_LayoutFirstUse);

void BM_MeasureCachedLine(benchmark::State& state)
{
    FontLibrary library;
    auto font = openDefault(library);
    benchmark::DoNotOptimize(font->measure(japaneseLine()));
    for (auto _ : state)
        benchmark::DoNotOptimize(font->measure(japaneseLine()));
}
BENCHMARK(BM_MeasureCachedLine);

// Programs may call G@FONT every frame: opening a font the library has seen.
void BM_ReopenFont(benchmark::State& state)
{
    FontLibrary library;
    auto font = openDefault(library);
    for (auto _ : state) {
        font = openDefault(library);
        benchmark::DoNotOptimize(font.get());
    }
}
BENCHMARK(BM_ReopenFont);

// What the first G@PRINT of a run pays: a fresh library, matching the
// default face, opening it, measuring and laying out the line.
void BM_OpenAndFirstLine(benchmark::State& state)
{
    std::vector<GlyphQuad> quads;
    for (auto _ : state) {
        FontLibrary library;
        auto font = openDefault(library);
        fonts::TextExtent box = font->measure(japaneseLine());
        font->layoutSingleLine(japaneseLine(), box.width, box.height, quads);
        benchmark::DoNotOptimize(quads.data());
    }
}
BENCHMARK(BM_OpenAndFirstLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
