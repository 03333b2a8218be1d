# Writes a C++ source that holds the bytes of one file as a constant array.
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=resources/X.h -DARRAY=name -DTYPE="unsigned char"
#         [-DSIZE_NAME=name] [-DTERMINATE=ON] -P EmbedFile.cmake
# TERMINATE appends a NUL, so that text can be read as a C string; SIZE_NAME adds an int holding the
# byte count of the file itself.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR byteCount "${hexLength} / 2")
if(TERMINATE)
    string(APPEND hex "00")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
       "\\1\n" bytes "${bytes}")
set(text "// Generated from ${INPUT}; do not edit.\n#include \"${HEADER}\"\n\n")
string(APPEND text "const ${TYPE} ${ARRAY}[] = {\n${bytes}\n};\n")
if(SIZE_NAME)
    string(APPEND text "const int ${SIZE_NAME} = ${byteCount};\n")
endif()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
