// pugixml takes its memory in pages of one size, one document after the
// other. While an XmlPageReuse lives on a thread, the pages a parsed part
// gives back are kept and handed to the next part read on that thread,
// instead of going back to the heap between the comment texts that stay:
// a workbook of many sheets then neither leaves holes in the heap nor
// faults fresh pages in for every sheet. The kept pages are freed when the
// outermost XmlPageReuse of the thread ends.
#pragma once

namespace wb::detail {

// Hands pugixml's allocations to the page reuse, once; later calls do
// nothing. Only while no XML tree exists (wb::initialiseReader() calls it
// at the program's start): every block pugixml frees afterwards must have
// come from the page reuse. Without it an XmlPageReuse keeps nothing.
void installXmlPageReuse();

class XmlPageReuse {
 public:
  XmlPageReuse();
  ~XmlPageReuse();
  XmlPageReuse(const XmlPageReuse&) = delete;
  XmlPageReuse& operator=(const XmlPageReuse&) = delete;
};

}  // namespace wb::detail
