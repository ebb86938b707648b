// Every picture the show opens, by record name, and the routine that draws it.
#pragma once

#include <span>

#include "tools/art/picture.h"

namespace art {

struct ArtRecord {
  const char* name;  // the file is <name>.pcx, lower case, as the scenes open data\<name>.pcx
  Picture (*make)();
};

std::span<const ArtRecord> art_records();

// Scroller scene.
Picture make_pal();
Picture make_tork();
Picture make_tork2();
Picture make_rimpo();
Picture make_ghetto();
// Displacement scene.
Picture make_pimps();
Picture make_pimpsd();
Picture make_pimpsa();
Picture make_meno();
Picture make_kepakko();
// Jitter-zoom scene.
Picture make_bat02();
Picture make_b17();
Picture make_hah();
// Beat-flash scene.
Picture make_bat01();
Picture make_der01();
Picture make_logo();
Picture make_tissit();
// Rotozoomer scene.
Picture make_der03();
Picture make_tex01();
// Point-cloud scene.
Picture make_qev01();
Picture make_der02();
Picture make_komme2();
Picture make_aber01();
Picture make_aber02();
Picture make_komme();
Picture make_aber03();
// Finale scene.
Picture make_morla();
Picture make_morla2();
Picture make_morla3();
Picture make_morla4();
Picture make_loppu();

}  // namespace art
