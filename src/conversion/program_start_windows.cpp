#include "conversion/program_start.h"

namespace korvane {

// Windows keeps the standard streams' numbers and has no file-size signal.
void ReserveStandardDescriptors() {}

void ReportFileSizeLimitAsWriteFailure() {}

}  // namespace korvane
