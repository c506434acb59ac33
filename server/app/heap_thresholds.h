#pragma once
// How glibc's allocator serves teq-server and the PostgreSQL it starts. An answer of a few
// megabytes is copied several times on its way out (libpq's result, the body, the response, the
// socket's buffer; in the backend, the JSON being built). Left to itself the allocator maps fresh
// pages for each such copy and gives them back after, so every large answer pays a page fault per
// page, several times over. Blocks below the first threshold come from the heap, and free memory
// up to the second stays in it: the price is holding on to the largest answer's memory.

namespace teq::server {

constexpr int kOwnMappingFromBytes = 32 * 1024 * 1024;
constexpr int kGiveBackFromBytes = 128 * 1024 * 1024;

}  // namespace teq::server
