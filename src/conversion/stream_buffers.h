// The buffers of the two streams a conversion has open: the source read and
// the new file written. stdio's default (one file-system block) would cost a
// system call for every record or two; a large fixed buffer keeps the copy
// close to the speed of a plain file copy while memory stays the same for
// any file size. Each is shared by every stream of its kind, so at most one
// of each may be open at a time.
#pragma once

#include <cstddef>

namespace korvane {

constexpr std::size_t StreamBufferSize = std::size_t{256} * 1024;
extern char SourceStreamBuffer[StreamBufferSize];
extern char DestinationStreamBuffer[StreamBufferSize];

}  // namespace korvane
