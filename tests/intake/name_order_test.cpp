// The walk's case-blind name order, shared with the command line, against
// Qt's own case-insensitive comparison of the same names: the window's
// order did not change when the rule moved out of it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>

#include "rules/names.h"
#include "workbook/text.h"

namespace {

std::u16string u16(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

bool qtBefore(const QString& a, const QString& b) {
  const int c = QString::compare(a, b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}

TEST(NameOrder, SameAsQtCaseInsensitiveOrder) {
  const QStringList names = {
      QStringLiteral("b.xlsx"),
      QStringLiteral("B.xlsx"),
      QStringLiteral("a_b"),
      QStringLiteral("A-b"),
      QStringLiteral("ab"),
      QStringLiteral("AB"),
      QStringLiteral("a"),
      QStringLiteral("Zeta"),
      QStringLiteral("_u"),
      QStringLiteral("~tmp"),
      QStringLiteral(".dot"),
      QStringLiteral("a2"),
      QStringLiteral("a10"),
      QString::fromUtf8("\xC3\xA9t\xC3\xA9"),  // été
      QString::fromUtf8("\xC3\x89T\xC3\x89"),  // ÉTÉ
      QString::fromUtf8("etz"),
      QString::fromUtf8("\xCF\x83\xCE\xB1"),  // σα
      QString::fromUtf8("\xCF\x82\xCE\xB1"),  // ςα
      QString::fromUtf8("\xCE\xA3\xCE\x91"),  // ΣΑ
      QString::fromUtf8("\xE2\x84\xAA"),      // Kelvin sign
      QString::fromUtf8("k"),
      QString::fromUtf8("\xC3\x9F"),
      QString::fromUtf8("ss"),
      QString::fromUtf8("\xD0\x96\xD1\x83\xD0\xBA"),  // Жук
      QString::fromUtf8("\xD0\xB6\xD1\x83\xD0\xBA"),  // жук
      QString::fromUtf8("\xF0\x9F\x98\x80"),
      QString::fromUtf8("\xEF\xBF\xBD"),  // outside the BMP, U+FFFD
      QString::fromUtf8("\xF0\x90\x90\x80"),
      QString::fromUtf8("\xF0\x90\x90\xA8"),  // Deseret capital and small
  };
  for (const QString& a : names)
    for (const QString& b : names)
      EXPECT_EQ(rules::nameBefore(u16(a), u16(b)), qtBefore(a, b)) << a.toStdString() << " / " << b.toStdString();
  // UTF-8 names decode the way file names are shown.
  for (const QString& a : names) EXPECT_EQ(wb::utf8ToUtf16(a.toStdString()), u16(a)) << a.toStdString();
}

// The wildcards take characters, not UTF-16 units: a case pair outside the
// BMP (Deseret) matches without regard to case, and "?" takes one character.
TEST(NameOrder, WildcardsMatchByCharacter) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.xlsx", "Book.XLSX", true},
      {"*.xls?", "Book.xlsm", true},
      {"*.xls?", "Book.xls", false},
      {"\xF0\x90\x90\x80.xlsx", "\xF0\x90\x90\xA8.xlsx", true},  // Deseret capital / small
      {"\xF0\x90\x90\xA8*",
       "\xF0\x90\x90\x80"
       "b.ods",
       true},
      {"*\xF0\x90\x90\x80", "a\xF0\x90\x90\xA8", true},
      {"\xF0\x90\x90\x80.xlsx", "\xF0\x90\x90\x81.xlsx", false},
      {"a?b",
       "a\xF0\x9F\x98\x80"
       "b",
       true},  // one character outside the BMP
      {"a??b",
       "a\xF0\x9F\x98\x80"
       "b",
       false},
      {"*.\xCE\xA3", "x.\xCF\x82", true},  // capital sigma, final sigma
      {"*.*", "no-dot", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rules::wildcardMatch(wb::utf8ToUtf16(c.pattern), wb::utf8ToUtf16(c.name)), c.matches)
        << c.pattern << " / " << c.name;
}

}  // namespace
