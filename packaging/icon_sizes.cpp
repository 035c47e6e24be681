// Draws the program's icon at each size the icon theme installs, from its
// SVG drawings, at build time: icon_sizes SOURCE.svg OUTPUT_FOLDER SIZE...
// writes OUTPUT_FOLDER/SIZE.png.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

// Renders the SVG once per size argument onto a transparent square and saves it as PNG. Exit code
// 2 means bad arguments and 1 means an unreadable drawing or a failed write. Any failure stops the
// run, and PNGs already written stay.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: icon_sizes SOURCE.svg OUTPUT_FOLDER SIZE...\n");
    return 2;
  }
  QSvgRenderer source(QString::fromLocal8Bit(argv[1]));
  if (!source.isValid()) {
    std::fprintf(stderr, "icon_sizes: cannot read the drawing %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    // toInt gives 0 for text that is not a whole number (such as "48px"), so this check rejects it
    // along with negatives.
    const int size = QString::fromLatin1(argv[i]).toInt();
    if (size <= 0) {
      std::fprintf(stderr, "icon_sizes: '%s' is not a size\n", argv[i]);
      return 2;
    }
    QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      // The painter is scoped so that it ends before the image is converted and saved.
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::Antialiasing);
      source.render(&painter, QRectF(0, 0, size, size));
    }
    const QString out = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1.png").arg(size);
    if (!picture.convertToFormat(QImage::Format_ARGB32).save(out, "PNG")) {
      std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(out));
      return 1;
    }
  }
  return 0;
}
