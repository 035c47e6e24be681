// The heap that a run's comments go to.
#pragma once

namespace cli {

// A big workbook's comments are a hundred thousand small allocations that
// together take tens of megabytes of fresh memory, and each 4 KiB page of
// it costs a page fault when first written; where faults are dear (a
// virtual machine) those faults are a large part of reading such a workbook.
// The heap is made to grow in steps of kHeapStep, and that step is offered
// to the kernel for 2 MiB pages (transparent huge pages, where the system
// allows them on request), so that it takes one fault per 2 MiB instead of
// 512. Nothing is touched here: memory only becomes resident when used.
// Nothing is done under a cap on the process's memory (ulimit -v or -d).
// Call once, at the start, before any thread is started.
void growHeapInLargePages();

}  // namespace cli
