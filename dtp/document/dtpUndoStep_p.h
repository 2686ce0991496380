#pragma once
// Scoped helpers of the document's own operations (not part of the API).

#include <exception>

#include "dtp/document/dtpDocument.h"

// Opens an undo group for the lifetime of the object, closed on failure too.
class TUndoStep {
 public:
  explicit TUndoStep(TdtpDocument& doc) : doc_(doc) { doc_.BeginUndo(); }
  ~TUndoStep() noexcept(false) {
    if (std::uncaught_exceptions() > uncaught_) {
      try {
        doc_.EndUndo();
      } catch (...) {
        // The first failure is the one to report.
      }
    } else {
      doc_.EndUndo();
    }
  }
  TUndoStep(const TUndoStep&) = delete;
  TUndoStep& operator=(const TUndoStep&) = delete;

 private:
  TdtpDocument& doc_;
  int uncaught_ = std::uncaught_exceptions();
};

// The busy guard of the operations that must not run inside one another.
class TBusyScope {
 public:
  explicit TBusyScope(TdtpDocument& doc) : doc_(doc) {
    doc_.CheckBusy();
    doc_.BeginBusy();
  }
  ~TBusyScope() { doc_.EndBusy(); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  TdtpDocument& doc_;
};
