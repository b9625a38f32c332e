# Writes the package's machine-readable copyright file from LICENSE, so that the two
# cannot disagree: cmake -DLICENSE=... -DOUTPUT=... [-DEMBEDDED=...] -P copyright.cmake
# EMBEDDED names a file on code of others linked into the programs: a Comment field for the
# header, then stand-alone License paragraphs. ALSO_EMBEDDED names one more, whose lines
# continue that Comment.
file(READ "${LICENSE}" text)
if(NOT text MATCHES "^MIT License" OR NOT text MATCHES "Copyright \\(c\\) ([^\n]+)\n")
    message(FATAL_ERROR "${LICENSE} is not the MIT licence with one copyright line")
endif()
set(holders "${CMAKE_MATCH_1}")
string(FIND "${text}" "Permission is hereby granted" start)
string(SUBSTRING "${text}" ${start} -1 terms)
string(STRIP "${terms}" terms)
# A paragraph's continuation lines start with a space; an empty line is written " .".
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
set(comment "")
set(licenses "")
if(EMBEDDED)
    file(READ "${EMBEDDED}" embedded)
    string(FIND "${embedded}" "\n\n" split)
    string(SUBSTRING "${embedded}" 0 ${split} comment)
    string(APPEND comment "\n")
    if(ALSO_EMBEDDED)
        file(READ "${ALSO_EMBEDDED}" more)
        string(APPEND comment "${more}")
    endif()
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${embedded}" ${split} -1 licenses)
endif()
file(WRITE "${OUTPUT}" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Tolvane
Upstream-Contact: the Tolvane developers <tolvane@example.org>
Source: https://tolvane.example.org
${comment}
Files: *
Copyright: ${holders}
License: Expat
 ${terms}
${licenses}")
