// One paint of a waveform pane of 1920 × 400 pixels showing 1920 points of
// full-scale noise, for each of two channels, against drawing the same
// 1920 vertical lines with one QPainter::drawLines call on a picture of the
// same size. The counter ratio_to_lines is the pane's time over the lines'.
//   build/bench/bench_paint --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "display/TGraph.h"

namespace {

constexpr int Width = 1920;
constexpr int Height = 400;
constexpr int Points = 1920;

struct TChannel {
    std::vector<TGraphPoint> lows, highs;
};

TChannel Noise(std::uint32_t seed)
{
    TChannel c;
    for (int i = 0; i < Points; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const auto low = static_cast<std::int16_t>(-32768 + static_cast<int>((seed >> 8) % 4096));
        seed = seed * 1664525u + 1013904223u;
        const auto high = static_cast<std::int16_t>(32767 - static_cast<int>((seed >> 8) % 4096));
        c.lows.push_back({static_cast<std::int16_t>(i), low});
        c.highs.push_back({static_cast<std::int16_t>(i), high});
    }
    return c;
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_PaintPane(benchmark::State& state)
{
    const TChannel channels[2] = {Noise(1), Noise(2)};
    std::unique_ptr<TGraph> panes[2];
    for (int c = 0; c < 2; ++c) {
        panes[c] = std::make_unique<TGraph>(nullptr, 0, Points - 1, -32768, 32767, 2);
        panes[c]->resize(Width, Height);
        panes[c]->SetCentreLine(0);
        panes[c]->SetShowSelection(false);
        panes[c]->SetPolyline(channels[c].lows.data(), Points, 1);
        panes[c]->SetPolyline(channels[c].highs.data(), Points, 2);
    }
    QImage picture(Width, Height, QImage::Format_ARGB32_Premultiplied);
    // The same columns as the pane's band, one line each.
    QVector<QLine> lines;
    for (int x = 0; x < Width; ++x)
        lines.append(QLine(x, 5, x, Height - 5));
    double paint = 0, drawn = 0;
    std::int64_t paints = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (auto& pane : panes)
            pane->render(&picture);
        const auto middle = std::chrono::steady_clock::now();
        for (int c = 0; c < 2; ++c) {
            QPainter painter(&picture);
            painter.setPen(QPen(Qt::black, 0));
            painter.drawLines(lines);
        }
        const auto end = std::chrono::steady_clock::now();
        paint += Milliseconds(middle - start);
        drawn += Milliseconds(end - middle);
        paints += 2;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count() / 2);
    }
    state.counters["ms_per_pane"] = paint / static_cast<double>(paints);
    state.counters["lines_ms"] = drawn / static_cast<double>(paints);
    state.counters["ratio_to_lines"] = paint / drawn;
}
BENCHMARK(BM_PaintPane)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Painting needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
