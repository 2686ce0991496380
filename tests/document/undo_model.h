#pragma once
// Model-based undo tests: random user actions, a page's fingerprint, and the
// check that undoing everything and redoing everything lands where it should.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dtp/document/dtpDocument.h"

// The page's XML and, beside it, the ShapeIds of every shape in tree order.
inline std::string Snapshot(const TdtpPage& page) {
  std::string ids;
  std::function<void(const TdtpShape&)> walk = [&](const TdtpShape& s) {
    ids += std::to_string(s.ShapeId()) + ",";
    for (int i = 0; i < s.ShapeCount(); ++i) walk(*s.GetShape(i));
  };
  walk(page);
  return page.SaveToText() + "\n" + ids;
}

// One random user action a step: an undo, a redo, a change, or several
// changes as one action. Kinds of test supply the changes.
class TRandomEdits {
 public:
  TRandomEdits(TdtpDocument& doc, unsigned seed) : doc_(doc), rng_(seed) {}
  virtual ~TRandomEdits() = default;

  void Step() {
    const int op = Int(0, 99);
    if (op < 8) return doc_.Undo();
    if (op < 13) return doc_.Redo();
    if (op < 18) {  // several changes as one user action
      doc_.BeginUndo();
      for (int k = Int(2, 4); k > 0; --k) Change();
      doc_.EndUndo();
      return;
    }
    Change();
  }

 protected:
  virtual void Change() = 0;
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // Every shape of the current page and inside groups, in tree order.
  std::vector<TdtpShape*> All() {
    std::vector<TdtpShape*> v;
    std::function<void(TdtpShape&)> walk = [&](TdtpShape& s) {
      for (int i = 0; i < s.ShapeCount(); ++i) {
        v.push_back(s.GetShape(i));
        walk(*s.GetShape(i));
      }
    };
    walk(*doc_.CurrentPage());
    return v;
  }

  TdtpDocument& doc_;
  std::mt19937 rng_;
  int next_ = 0;
};

// Redoes what is left, then undoes everything (the page must be `start`
// again) and redoes everything (it must be as before). Returns the end state.
inline std::string ExpectFullUndoAndRedo(TdtpDocument& doc, const TdtpPage& page, const std::string& start) {
  int guard = 0;
  while (doc.RedoCount() > 0 && ++guard < 100000) doc.Redo();
  const std::string end = Snapshot(page);
  while (doc.UndoCount() > 0 && ++guard < 200000) doc.Undo();
  EXPECT_EQ(Snapshot(page), start);
  while (doc.RedoCount() > 0 && ++guard < 300000) doc.Redo();
  EXPECT_EQ(Snapshot(page), end);
  return end;
}
