#include <optional>

#include "conversion/destination_folders.h"
#include "conversion/replacement_file.h"

namespace korvane {

// Windows finds nothing once for a batch: each replacement resolves its
// destination by name.
struct DestinationFolders::Impl {};

DestinationFolders::DestinationFolders() : impl_(new Impl) {}

DestinationFolders::~DestinationFolders() = default;

void DestinationFolders::ImplDeleter::operator()(Impl* impl) const { delete impl; }

bool LocateDestination(const std::string& destination, DestinationPlace* place,
                       DestinationFolders&) {
  // Names that differ only as Windows ignores are the command line's to
  // compare; only an existing file has an identity to go by here.
  ReplacementFile replacement;
  if (!replacement.Resolve(destination)) return false;
  place->where.clear();
  const std::optional<FileIdentity> replaced = replacement.ReplacedIdentity();
  place->exists = replaced.has_value();
  if (replaced) place->file = *replaced;
  return true;
}

}  // namespace korvane
