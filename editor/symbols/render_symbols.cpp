// Renders the symbol library's drawings into the PNG pictures the editor's
// "Symbole" panel lists: render_symbols OUTDIR FILE.svg...
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  // Drawing into images needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: render_symbols OUTDIR FILE.svg...\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "render_symbols: cannot create %s\n", argv[1]);
    return 1;
  }
  // Large enough for a symbol a few centimetres wide in print.
  constexpr int kSize = 256;
  for (int i = 2; i < argc; ++i) {
    const QString source = QString::fromLocal8Bit(argv[i]);
    QSvgRenderer svg(source);
    if (!svg.isValid()) {
      std::fprintf(stderr, "render_symbols: %s is no drawing\n", argv[i]);
      return 1;
    }
    QImage picture(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString target = out.filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".png"));
    if (!picture.convertToFormat(QImage::Format_ARGB32).save(target, "PNG")) {
      std::fprintf(stderr, "render_symbols: cannot write %s\n", qPrintable(target));
      return 1;
    }
  }
  return 0;
}
