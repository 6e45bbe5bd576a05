# cmake -DINPUT=FILE -DOUTPUT=FILE.cpp -DSYMBOL=NAME -P embed_bytes.cmake
# Writes FILE's bytes as `extern const unsigned char NAME[]` and its size as
# `extern const size_t NAMESize`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       bytes "${bytes}")
file(WRITE ${OUTPUT}.new
     "// Made by po/embed_bytes.cmake from ${INPUT}; do not edit.\n"
     "#include <cstddef>\n"
     "extern const unsigned char ${SYMBOL}[];\n"
     "extern const size_t ${SYMBOL}Size;\n"
     "alignas(4) const unsigned char ${SYMBOL}[] = {\n${bytes}0};\n"
     "const size_t ${SYMBOL}Size = ${size};\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
