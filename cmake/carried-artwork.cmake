# Writes the C++ source of the artwork a program carries: cmake
# -DARTWORK_DIR=DIR -DOUTPUT=FILE -P carried-artwork.cmake turns the packed
# end.raw, vorpa2.raw and newfire.raw of DIR (in the order of asset_files)
# into the byte arrays of default_artwork (platform/default_artwork.h). The
# same files give the same source.
foreach(name end vorpa2 newfire)
  if(NOT EXISTS "${ARTWORK_DIR}/${name}.raw")
    message(FATAL_ERROR "no ${name}.raw in '${ARTWORK_DIR}' (AFTERGLOW_ARTWORK_DIR)")
  endif()
endforeach()

set(text "// Made at build time from the packed artwork; do not edit.\n")
string(APPEND text "#include \"platform/default_artwork.h\"\n\nnamespace {\n")
foreach(name end vorpa2 newfire)
  file(READ "${ARTWORK_DIR}/${name}.raw" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR bytes "${digits} / 2")
  # Eight bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],)(0x[0-9a-f][0-9a-f],))" "\\1\n" hex "${hex}")
  string(APPEND text "constexpr unsigned char ${name}_raw[${bytes}] = {\n${hex}\n};\n")
endforeach()
string(APPEND text "} // namespace\n\n")
string(APPEND text "const carried_artwork default_artwork = {\n")
string(APPEND text "    {end_raw, vorpa2_raw, newfire_raw},\n")
string(APPEND text "    {sizeof end_raw, sizeof vorpa2_raw, sizeof newfire_raw},\n};\n")

# Rewritten only when it changes, so that an unchanged artwork compiles nothing.
file(WRITE "${OUTPUT}.part" "${text}")
file(COPY_FILE "${OUTPUT}.part" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.part")
