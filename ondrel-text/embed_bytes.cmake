# Writes a C++ source holding a file's bytes as a constant span.
# cmake -DINPUT=<file> -DOUTPUT=<cpp> -DHEADER=<include> -DNAMESPACE=<ns> -DSYMBOL=<name> -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.\n"
"#include \"${HEADER}\"\n\n"
"namespace ${NAMESPACE} {\n\n"
"namespace {\n"
"alignas(16) constexpr std::uint8_t DATA[] = {\n${bytes}\n};\n"
"}  // namespace\n\n"
"constinit const std::span<const std::uint8_t> ${SYMBOL}{DATA, sizeof DATA};\n\n"
"}  // namespace ${NAMESPACE}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
