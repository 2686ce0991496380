// The document's history and page XML: writing and reading a page of 2,000
// shapes, and 10,000 undoable property changes undone and redone in full.
// There is no peer library for these; time and the history's size are
// reported as counters.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "alloc_meter.h"
#include "dtp/document/dtpDocument.h"
#include "dtp/document/dtpShapeRegistry.h"
#include "dtp/storage/sdXmlDocuments.h"
#include "tests/document/test_shapes.h"

namespace {

void Fill(TdtpDocument& doc, int count) {
  RegisterShapeClass<TUndoShape>();
  // Undo is suspended while the shapes are added, so the history measured later holds the property
  // changes and not the building of the document.
  doc.SuspendUndo();
  for (int i = 0; i < count; ++i) {
    auto s = std::make_unique<TUndoShape>();
    // The values follow from i alone, so each run builds the same document. Shape 45 gets left 5,
    // top 45, width 3.5 + 3 = 6.5 and height 2.25.
    s->SetBounds(static_cast<float>(i % 40), static_cast<float>(i % 150), 3.5f + static_cast<float>(i % 7),
                 2.25f + static_cast<float>(i % 5));
    if (i % 3 == 0) s->SetDocAngle(static_cast<float>(i % 360));
    s->SetName("shape" + std::to_string(i));
    s->Colour = i % 11;
    doc.AddShape(std::move(s));
  }
  doc.ResumeUndo();
}

void PageXmlWrite(benchmark::State& state) {
  TdtpDocument doc;
  Fill(doc, 2000);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = doc.CurrentPage()->SaveToText();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["xml_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PageXmlWrite)->Name("page_xml_write_2000@ours")->Unit(benchmark::kMillisecond);

void PageXmlRead(benchmark::State& state) {
  TdtpDocument doc;
  Fill(doc, 2000);
  // The text is made once, before timing. Each pass then parses it, builds a new page from it and
  // destroys both.
  const std::string text = doc.CurrentPage()->SaveToText();
  for (auto _ : state) {
    TsdXmlDocument xml;
    xml.LoadFromText(text);
    TdtpPage page;
    page.LoadFromXml(xml.Root());
    benchmark::DoNotOptimize(page.ShapeCount());
  }
}
BENCHMARK(PageXmlRead)->Name("page_xml_read_2000@ours")->Unit(benchmark::kMillisecond);

// 10,000 changes spread over 100 shapes (position, angle, alpha, own
// property), then every step undone and every step redone.
void UndoRedoAll(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double undoMs = 0, redoMs = 0, historyBytes = 0, peakMb = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Building the document is not timed, but destroying it at the end of the pass is, as the
    // timer is running again by then.
    TdtpDocument doc;
    Fill(doc, 100);
    state.ResumeTiming();
    // Reset comes after Fill, so the peak leaves out the document itself and shows what the
    // changes, undo and redo add.
    allocmeter::Reset();
    for (int i = 0; i < 10000; ++i) {
      auto* s = static_cast<TUndoShape*>(doc.Shapes(i % 100));
      // 100 is a multiple of 4, so a shape always gets the same kind of change: shape 5 is turned
      // at i = 5, 105, 205 and so on, 100 times in all. Each kind covers 25 shapes and 2,500
      // changes.
      switch (i % 4) {
        case 0: s->SetBounds(s->DocLeft() + 0.25f, s->DocTop(), s->DocWidth(), s->DocHeight()); break;
        case 1: s->SetDocAngle(s->DocAngle() + 1); break;
        // Switching between two values makes each step a real change.
        case 2: s->SetMasterAlpha(s->MasterAlpha() == 255 ? 128 : 255); break;
        default: s->SetColour(s->Colour + 1); break;
      }
    }
    // Read before the undo loop, while the steps are all still on the undo side.
    historyBytes = static_cast<double>(doc.UndoSize());
    const auto t0 = Clock::now();
    while (doc.UndoCount() > 0) doc.Undo();
    const auto t1 = Clock::now();
    while (doc.RedoCount() > 0) doc.Redo();
    const auto t2 = Clock::now();
    peakMb = static_cast<double>(allocmeter::PeakExtra()) / (1024.0 * 1024.0);
    // Assigned, not summed, so the counters show the last pass only.
    undoMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    redoMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  state.counters["undo_all_ms"] = undoMs;
  state.counters["redo_all_ms"] = redoMs;
  state.counters["history_bytes"] = historyBytes;
  state.counters["peak_extra_MB"] = peakMb;
}
// The number of passes is fixed at three instead of being chosen by the library.
BENCHMARK(UndoRedoAll)->Name("undo_redo_10000@ours")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
