/*
 * Lists every picture to generate as a fixed table of record names and their drawing routines.
 */
#include "tools/art/pictures.h"

namespace art {

std::span<const ArtRecord> art_records() {
  // A static constexpr array, so every call returns a span over the same storage in the same
  // order, which main relies on when it walks the table twice.
  static constexpr ArtRecord RECORDS[] = {
      {"pal", make_pal},       {"tork", make_tork},       {"tork2", make_tork2},
      {"rimpo", make_rimpo},   {"ghetto", make_ghetto},   {"pimps", make_pimps},
      {"pimpsd", make_pimpsd}, {"pimpsa", make_pimpsa},   {"meno", make_meno},
      {"kepakko", make_kepakko}, {"bat02", make_bat02},   {"b17", make_b17},
      {"hah", make_hah},       {"bat01", make_bat01},     {"der01", make_der01},
      {"logo", make_logo},     {"tissit", make_tissit},   {"der03", make_der03},
      {"tex01", make_tex01},   {"qev01", make_qev01},     {"der02", make_der02},
      {"komme2", make_komme2}, {"aber01", make_aber01},   {"aber02", make_aber02},
      {"komme", make_komme},   {"aber03", make_aber03},   {"morla", make_morla},
      {"morla2", make_morla2}, {"morla3", make_morla3},   {"morla4", make_morla4},
      {"loppu", make_loppu},
  };
  return RECORDS;
}

}  // namespace art
