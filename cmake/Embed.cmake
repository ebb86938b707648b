# zf_embed(<target> <file> <symbol> [WRITABLE])
# Makes a static library that carries <file> byte for byte between the symbols
# <symbol> and <symbol>_end (declared in data/embedded.h). WRITABLE puts the bytes in
# .data, for images the program changes in place.
enable_language(ASM)
function(zf_embed target file symbol)
  set(section ".section .rodata")
  if(ARGN STREQUAL "WRITABLE")
    set(section ".data")
  endif()
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}.S)
  file(WRITE ${asm}
    "${section}\n"
    ".global ${symbol}\n.global ${symbol}_end\n"
    ".balign 64\n${symbol}:\n.incbin \"${file}\"\n${symbol}_end:\n.byte 0\n"
    ".section .note.GNU-stack,\"\",@progbits\n")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  add_library(${target} STATIC ${asm})
endfunction()
