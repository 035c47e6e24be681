#include "comment_walk.h"

namespace qng {

QStringList ExtractCommentsReturnArray(Context&, automation::Workbook*) { return {}; }
QString GetFileNameFromPath(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace qng
