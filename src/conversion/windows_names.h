// Names that Windows' file system takes otherwise than Explorer and most
// programs do. Windows passes a name through rules of its own: a colon
// after the drive names a stream of a file (x.mdt:s), a drive letter without
// a separator names the drive's current folder (C:x.mdt), a last component's
// trailing dots and spaces are dropped (x.mdt. is x.mdt), and a device name
// is the device wherever it stands (NUL.mdt). A long name, or one given in
// the \\?\ form, skips the dropping and the devices: it creates a file that
// Explorer can neither open nor delete. The converter refuses such names
// rather than read or write a file the person did not mean.
#pragma once

#include <string>

#include "conversion/failure_cause.h"

namespace korvane {

// Why the UTF-8 file name `name` (either slash as separator) would not name
// the file a person finds under it in Explorer, or Refusal::None: a stream
// part (Refusal::StreamName, also "x.mdt::$DATA"), a drive-relative name
// (Refusal::DriveRelativeName), a last component ending in a dot or a space
// (Refusal::TrailingDotOrSpace), or a device name as its last component,
// with or without an extension (Refusal::DeviceName). A last component that
// is empty, "." or "..", which names a folder if anything, is left for the
// caller to refuse as such.
Refusal WindowsNameRefusal(const std::string& name);

}  // namespace korvane
