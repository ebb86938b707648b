// zf_songgen <output folder>: composes the show's song and writes it twice, as the song
// image the program embeds (song.zfs) and as its XM twin (song.xm).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/song/compose.h"
#include "tools/song/xm_writer.h"
#include "tools/song/zfs_writer.h"

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "zf_songgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zf_songgen <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const songgen::Song song = songgen::compose_song();
    const auto problems = songgen::check_cue_rules(song);
    for (const auto& line : problems) std::fprintf(stderr, "zf_songgen: %s\n", line.c_str());
    if (!problems.empty()) return 1;
    if (!write_file(folder + "/song.zfs", songgen::write_song_image(song))) return 1;
    if (!write_file(folder + "/song.xm", songgen::write_xm(song))) return 1;
    return 0;
}
