#pragma once
// What the editor's widget tests share: a main window with folders of its
// own, and answering the modal dialogs it opens.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "dtp/document/dtpDocument.h"
#include "dtp/shapes/dtpPolygonShape.h"
#include "editor/dtpEditorMain.h"

namespace kxtest {

// Acts on the next modal dialog of type T once it is open (real dialogs, as
// the user sees them).
template <class T>
inline void OnNextDialog(std::function<void(T*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

// Answers the next message box with a button and keeps its text.
inline void Answer(QMessageBox::StandardButton button, QString* text = nullptr) {
  OnNextDialog<QMessageBox>([button, text](QMessageBox* box) {
    if (text) *text = box->text();
    box->button(button)->click();
  });
}

// Types a name into the next file dialog and accepts it.
inline void ChooseFile(const QString& path, QString* title = nullptr) {
  OnNextDialog<QFileDialog>([path, title](QFileDialog* d) {
    if (title) *title = d->windowTitle();
    d->selectFile(path);
    static_cast<QDialog*>(d)->accept();  // the file dialog's own accept, which checks the name
  });
}

// Each editor gets folders of its own for the files beside the program.
struct FreshData {
  QTemporaryDir data;
  FreshData() { qputenv("KX_DESIGNER_DATA_DIR", data.path().toLocal8Bit()); }
};

struct Editor {
  FreshData fresh;
  TfrmMain w;
  QTemporaryDir dir;
  Editor() {
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
  }
  TdtpDocument& doc() { return w.Document(); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  TdtpShape* AddRect(float l = 5, float t = 10, float wd = 10, float h = 8) {
    auto r = std::make_unique<TdtpRectangleShape>();
    r->SetBounds(l, t, wd, h);
    TdtpShape* raw = r.get();
    doc().AddShape(std::move(r));
    return raw;
  }
};

}  // namespace kxtest
