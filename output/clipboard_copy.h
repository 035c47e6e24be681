// "Copy Results To Clipboard" and "Clear Results".
#pragma once

#include "platform/context.h"

namespace qng {

void PushButton3_Click(Context& ctx);
void PushButton9_Click(Context& ctx);

// Puts the ticked rows of any report-mode list on the clipboard: no header,
// inner cells padded to their column's widest cell and followed by a tab,
// the last cell without tab or trailing blanks, CR LF after each line. An
// empty list leaves the clipboard as it was. Failures reach the caller.
void CopyListviewToClipboard(Context& ctx, ListView& list);

// Both retry a clipboard that another program holds, up to 1000 attempts in
// all, and never report a failure.
void ClearClipboard(Clipboard& clipboard);
// `format` 0 is plain text; the clipboard interface carries plain text only,
// so another number is accepted but sets plain text too. True when set.
bool SetClipboardText(Clipboard& clipboard, const QString& text, int format = 0);

}  // namespace qng
