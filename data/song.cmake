# The show's song: data/song.zfs, a song image ("ZFRM", version 5) written by
# tools/song (zf_songgen data/), which also writes its XM twin data/song.xm for the
# cross-check against an independent player. The player prepares the image in place,
# so it is embedded writable.
zf_embed(zf_song_image ${CMAKE_SOURCE_DIR}/data/song.zfs zf_song_image WRITABLE)
