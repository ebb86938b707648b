// zf_artgen <out-dir> [--contact-sheet file.png]
// Draws every picture of the show and writes it as <out-dir>/<record>.pcx.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/art/contact_sheet.h"
#include "tools/art/pcx.h"
#include "tools/art/pictures.h"

namespace {

// Truncates any existing file and reports success from the stream state after the write, so a file
// that cannot be opened also returns false.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Exit status 2 marks a bad command line, apart from 1 for a failed write.
int usage() {
  std::fprintf(stderr, "usage: zf_artgen <out-dir> [--contact-sheet file.png]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Accepts only the directory alone, or the directory followed by exactly the option and its
  // file.
  if (argc != 2 && argc != 4) return usage();
  const std::string out_dir = argv[1];
  std::string sheet_path;
  if (argc == 4) {
    if (std::string(argv[2]) != "--contact-sheet") return usage();
    sheet_path = argv[3];
  }

  std::vector<art::Picture> pictures;
  std::vector<art::SheetEntry> sheet;
  // Every picture is made before any address is taken, because the sheet keeps pointers into this
  // vector and a later push_back could move its elements.
  for (const art::ArtRecord& record : art::art_records()) {
    pictures.push_back(record.make());
  }
  size_t index = 0;
  // This second walk pairs each record with its picture by position, so both walks must see the
  // same sequence.
  for (const art::ArtRecord& record : art::art_records()) {
    const art::Picture& picture = pictures[index++];
    const std::string path = out_dir + "/" + record.name + ".pcx";
    if (!write_file(path, art::pcx_encode(picture))) {
      std::fprintf(stderr, "zf_artgen: cannot write %s\n", path.c_str());
      return 1;
    }
    // Labels read like "pal 320x200".
    sheet.push_back({std::string(record.name) + " " + std::to_string(picture.width) + "x" +
                         std::to_string(picture.height),
                     &picture});
  }
  if (!sheet_path.empty()) {
    std::string error;
    if (!art::contact_sheet_write(sheet, sheet_path, error)) {
      std::fprintf(stderr, "zf_artgen: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
