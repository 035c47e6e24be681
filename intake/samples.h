// The sample workbooks beside the program: recorded at the first start,
// loaded by "Load Sample/Example Files".
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/context.h"

namespace qng {

void SaveSampleList(Context& ctx);
void LoadSampleFiles(Context& ctx, ListView& list);
void PushButton5_Click(Context& ctx);

// The stored list is scrambled on 8-bit codes: the text's bytes in the
// locale's encoding, each scrambled byte kept as one character (U+0001 to
// U+00FF) of the result, so every path comes back exactly. `events`, when
// given, is yielded to once per code.
QString ScrambleText(const QString& text, const QString& key, EventLoop* events = nullptr);
QString UnscrambleText(const QString& text, const QString& key, EventLoop* events = nullptr);

// The same walk on the codes themselves: c + k, less 255 above 255; and
// d = c - k, plus 255 below 1. Each character of `scrambled` is one code.
QString ScrambleCodes(const QByteArray& codes, const QByteArray& key, EventLoop* events = nullptr);
QByteArray UnscrambleCodes(const QString& scrambled, const QByteArray& key, EventLoop* events = nullptr);

// True when some row's text equals `text` exactly (case counts).
bool ListContainsText(const ListView& list, const QString& text);

}  // namespace qng
