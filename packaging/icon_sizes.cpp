// Makes the icon theme's sizes of the program's 32 x 32 icon at build time:
// icon_sizes SOURCE.png OUTPUT_FOLDER SIZE... writes OUTPUT_FOLDER/SIZE.png.
// Whole multiples keep the drawing's sharp pixels; other sizes are smoothed.
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: icon_sizes SOURCE.png OUTPUT_FOLDER SIZE...\n");
    return 2;
  }
  const QImage source(QString::fromLocal8Bit(argv[1]));
  if (source.isNull()) {
    std::fprintf(stderr, "icon_sizes: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLatin1(argv[i]).toInt();
    if (size <= 0) {
      std::fprintf(stderr, "icon_sizes: '%s' is not a size\n", argv[i]);
      return 2;
    }
    const bool sharp = size % source.width() == 0;
    const QImage scaled = source.convertToFormat(QImage::Format_ARGB32).scaled(
        size, size, Qt::IgnoreAspectRatio, sharp ? Qt::FastTransformation : Qt::SmoothTransformation);
    const QString out = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1.png").arg(size);
    if (!scaled.save(out, "PNG")) {
      std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(out));
      return 1;
    }
  }
  return 0;
}
