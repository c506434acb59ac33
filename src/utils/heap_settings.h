#pragma once
// How the C library's heap serves this program; called first thing in main().

namespace teq {

// One heap arena for every thread: the network thread allocates what the UI thread frees, and
// memory freed into another thread's arena stays there. Large blocks (reply bodies, the arrays of
// long lists) come from that heap too, and freed memory stays in it, so the next large reply reuses
// pages already mapped: mapping fresh pages for each one and giving them back after cost more than
// reading the reply.
void useCompactHeap();

}  // namespace teq
