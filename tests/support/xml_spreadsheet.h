// Writes an XML Spreadsheet 2003 file, the workbook format a test can write
// as plain text: one sheet, one comment per text, down column A. Line feeds
// in a text stay line feeds in the comment.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace qng::testing {

inline void writeXmlSpreadsheet(const QString& path, const QString& sheet, const QStringList& texts) {
  QDir().mkpath(path.left(path.lastIndexOf(u'/')));
  QString xml = QStringLiteral(
                    "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n<Worksheet ss:Name=\"") +
                sheet.toHtmlEscaped() + QStringLiteral("\"><Table>\n");
  for (QString t : texts) {
    t = t.toHtmlEscaped();
    t.replace(u'\n', QStringLiteral("&#10;"));
    xml += QStringLiteral("<Row><Cell><Comment><Data>") + t + QStringLiteral("</Data></Comment></Cell></Row>\n");
  }
  xml += QStringLiteral("</Table></Worksheet>\n</Workbook>\n");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(xml.toUtf8());
}

}  // namespace qng::testing
