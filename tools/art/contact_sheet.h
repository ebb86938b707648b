// One PNG showing every picture in its own palette with its record name and size.
#pragma once

#include <string>
#include <vector>

#include "tools/art/picture.h"

namespace art {

struct SheetEntry {
  std::string label;
  const Picture* picture = nullptr;
};

// Returns false with a one-line reason when the file cannot be written.
bool contact_sheet_write(const std::vector<SheetEntry>& entries, const std::string& path,
                         std::string& error);

}  // namespace art
