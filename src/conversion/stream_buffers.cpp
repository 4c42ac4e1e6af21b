/*
 * Defines the two shared buffers that the header declares.
 */
#include "conversion/stream_buffers.h"

namespace korvane {

char SourceStreamBuffer[StreamBufferSize];
char DestinationStreamBuffer[StreamBufferSize];

}  // namespace korvane
