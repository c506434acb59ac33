#pragma once
// How the C library's heap serves this program; called first thing in main().

namespace teq {

// Keeps the memory of large replies from outliving them: one heap arena for every thread (the
// network thread allocates what the UI thread frees, and memory freed into another thread's arena
// stays there), and blocks of 256 KiB or more (reply bodies) mapped on their own so that they go
// back to the system when freed instead of leaving holes in the heap.
void useCompactHeap();

}  // namespace teq
