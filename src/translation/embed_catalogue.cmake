# Writes the compiled catalogue CATALOGUE (a .mo file) as the C++ source
# OUTPUT, which defines its bytes as korvane::JapaneseCatalogueBytes.
#   cmake -DCATALOGUE=ja.mo -DOUTPUT=japanese_catalogue.cpp -P embed_catalogue.cmake
file(READ "${CATALOGUE}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line, for a reader of the generated file.
string(REPEAT "0x..," 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
  "// Generated from the compiled Japanese catalogue; do not edit.\n"
  "#include \"translation/message_catalogue.h\"\n\n"
  "namespace korvane {\n\n"
  "const unsigned char JapaneseCatalogueBytes[] = {\n  ${bytes}\n};\n"
  "const std::size_t JapaneseCatalogueSize = ${size};\n\n"
  "}  // namespace korvane\n")
# Rewritten only when changed, so that an unchanged catalogue compiles nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
