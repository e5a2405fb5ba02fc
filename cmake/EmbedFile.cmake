# Writes OUT, a C++ source defining penwright::APP_ICON_PNG with the bytes of IN.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}" "#include <cstddef>\n#include <span>\nnamespace penwright {\nnamespace { const unsigned char data[${size}] = {\n${bytes}\n}; }\nextern const std::span<const unsigned char> APP_ICON_PNG{data, ${size}};\n}\n")
