# Packs every picture in data/ into the pack image at build time and embeds it.
# Record names carry the path the way the scenes ask for them: data/pal.pcx is
# stored as "data\pal.pcx".
file(GLOB zf_pack_pictures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.pcx)
list(SORT zf_pack_pictures)
set(zf_pack_file ${CMAKE_CURRENT_BINARY_DIR}/zf_pack.bin)
set(zf_pack_args)
foreach(picture ${zf_pack_pictures})
  get_filename_component(picture_name ${picture} NAME)
  list(APPEND zf_pack_args "${picture}=data\\${picture_name}")
endforeach()
add_custom_command(
  OUTPUT ${zf_pack_file}
  COMMAND zf_packer ${zf_pack_file} ${zf_pack_args}
  DEPENDS zf_packer ${zf_pack_pictures}
  COMMENT "Packing ${CMAKE_CURRENT_SOURCE_DIR}/*.pcx"
  VERBATIM)
add_custom_target(zf_pack_data DEPENDS ${zf_pack_file})
zf_embed(zf_pack_image ${zf_pack_file} zf_pack_image)
add_dependencies(zf_pack_image zf_pack_data)
