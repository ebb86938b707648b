// Code page 437, the PC's character set in text mode, as Unicode for a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The Unicode character a PC shows for a CP437 code. Codes 0x01-0x1F and 0x7F are the
// PC's graphic characters, not control codes; 0x00 shows as a blank.
char32_t host_cp437_to_unicode(uint8_t code);

// Appends the character's UTF-8 form.
void host_append_utf8(char32_t character, std::string& out);

} // namespace host
