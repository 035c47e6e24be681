// The results list as the window sets it up, filled from a small table.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <initializer_list>
#include <ostream>
#include <utility>

#include "tests/support/fakes.h"

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (const auto& s : l) *os << '"' << s.toStdString() << "\", ";
  *os << '}';
}

namespace qng::testing {

struct ResultsRow {
  QString cells, value;
  bool ticked = true;
};

inline void fillResults(FakeListView& list, std::initializer_list<ResultsRow> rows) {
  list.headers = {QStringLiteral("Cells"), QStringLiteral(" Value")};
  for (const auto& r : rows) {
    int i = list.addRow(r.cells);
    list.setSubItem(i, 1, r.value);
    list.setChecked(i, r.ticked);
  }
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// The report's first line and its label, enough to tell reports apart.
inline QStringList reportLabels(const FakeMessageBox& box) {
  QStringList out;
  for (const auto& r : box.reports()) out << r.section(QStringLiteral("at line "), 1).section(QLatin1Char('\r'), 0, 0);
  return out;
}

}  // namespace qng::testing
