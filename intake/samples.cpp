#include "samples.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "intake/add_folder.h"
#include "platform/error_trap.h"
#include "platform/files.h"

namespace qng {

namespace {

const QString kButtonTag = QStringLiteral("in Quillmark2021/08/31.Form1.PushButton5_Click ");
const QString kKey = QStringLiteral("lanterns");
const QString kSetting = QStringLiteral("Snapshot");

QByteArray toCodePage(const QString& text) {
  QStringEncoder encoder(QStringConverter::System);
  return encoder.encode(text);
}

QString fromCodePage(const QByteArray& bytes) {
  QStringDecoder decoder(QStringConverter::System);
  return decoder.decode(bytes);
}

QString samplesFolder(const Context& ctx) { return ctx.programFolder + QStringLiteral("/Samples"); }

}  // namespace

QString ScrambleCodes(const QByteArray& codes, const QByteArray& key, EventLoop* events) {
  QString out;
  out.reserve(codes.size());
  qsizetype k = 0;
  for (char byte : codes) {
    int s = static_cast<unsigned char>(byte) + (key.isEmpty() ? 0 : static_cast<unsigned char>(key.at(k)));
    if (!key.isEmpty()) k = (k + 1) % key.size();
    if (s > 255) s -= 255;
    out += QChar(static_cast<char16_t>(s));
    if (events) events->yield();
  }
  return out;
}

QByteArray UnscrambleCodes(const QString& scrambled, const QByteArray& key, EventLoop* events) {
  QByteArray out;
  out.reserve(scrambled.size());
  qsizetype k = 0;
  for (QChar c : scrambled) {
    // A character above 255 never comes out of the scrambler; its low byte
    // keeps the walk going rather than failing on a hand-edited setting.
    int d = (c.unicode() & 0xFF) - (key.isEmpty() ? 0 : static_cast<unsigned char>(key.at(k)));
    if (!key.isEmpty()) k = (k + 1) % key.size();
    if (d < 1) d += 255;
    out += static_cast<char>(d);
    if (events) events->yield();
  }
  return out;
}

QString ScrambleText(const QString& text, const QString& key, EventLoop* events) {
  return ScrambleCodes(toCodePage(text), toCodePage(key), events);
}

QString UnscrambleText(const QString& text, const QString& key, EventLoop* events) {
  return fromCodePage(UnscrambleCodes(text, toCodePage(key), events));
}

bool ListContainsText(const ListView& list, const QString& text) {
  bool found = false;
  for (int row = 1; row <= list.rowCount(); ++row)
    if (list.text(row) == text) found = true;
  return found;
}

void SaveSampleList(Context& ctx) {
  const QString folder = samplesFolder(ctx);
  QString joined;
  for (const QString& name : ListMatchingFiles(ctx.files, folder, QStringLiteral("*.*")))
    joined += folder + u'/' + name + u'|';
  if (!joined.isEmpty()) joined.chop(1);
  ctx.settings.save(kSetting, ScrambleText(joined, kKey, &ctx.events));
}

void LoadSampleFiles(Context& ctx, ListView& list) {
  // A missing setting reads as the text of a false value; unscrambled it
  // names no file, so nothing is added.
  const QString stored = ctx.settings.get(kSetting, QStringLiteral("False"));
  const QString joined = UnscrambleText(stored, kKey, &ctx.events);
  if (!joined.isEmpty()) {
    for (const QString& path : joined.split(u'|'))
      if (FileExists(path) && !ListContainsText(list, path)) list.addRow(path);
  }
  const MsgResult answer = ctx.messages.show(
      QStringLiteral("Would you like this software to open the folder where these sample files are stored (so that "
                     "you can view them before working with them)?"),
      MsgButtons::YesNo, MsgIcon::None);
  // A failure of the file manager is not the user's concern here; the window
  // goes on at once, without waiting for it.
  if (answer == MsgResult::Yes) ctx.shell.openPathWatched(samplesFolder(ctx) + u'/', [](bool) {});
}

void PushButton5_Click(Context& ctx) {
  ErrorTrap trap(ctx.messages, kButtonTag);
  trap.run(100, [&] { LoadSampleFiles(ctx, ctx.ListView1); });
}

}  // namespace qng
