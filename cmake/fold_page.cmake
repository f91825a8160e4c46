# cmake -DTEMPLATE=page.html -DSTYLES="a.css|b.css" -DSCRIPTS=page.js -DLIBRARY=uPlot.js
#       -DOUT=replay_page_sources.cpp -P fold_page.cmake
#
# Folds the replay page into the host emulator: the styles, the page's own
# bundled script and the plotting library go into the template at
# "/* fold: styles */", "/* fold: scripts */" and "/* fold: plotting library */",
# each library in a script element of its own; and the
# result is split at "<!-- fold: flight -->", where the emulator writes the
# flight's data. Both halves become byte arrays of a C++ file, so the program
# needs nothing beside it.
cmake_minimum_required(VERSION 3.20)

foreach(var TEMPLATE STYLES SCRIPTS LIBRARY OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "fold_page: ${var} not given")
    endif()
endforeach()

file(READ "${TEMPLATE}" page)
# "|" between files: a ";" would split the argument on the way here.
string(REPLACE "|" ";" STYLES "${STYLES}")
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")

# `forbidden`: texts that would end the element early, or (for "<!--" in a
# script) change how the browser reads the rest of it.
function(gather files forbidden result)
    set(text "")
    foreach(f IN LISTS files)
        if(NOT EXISTS "${f}")
            message(FATAL_ERROR "fold_page: ${f} is missing (scripts/setup runs npm ci for the pinned packages)")
        endif()
        file(READ "${f}" content)
        string(TOLOWER "${content}" lower)
        foreach(bad IN LISTS forbidden)
            string(FIND "${lower}" "${bad}" at)
            if(NOT at EQUAL -1)
                message(FATAL_ERROR "fold_page: ${f} holds \"${bad}\", which the page cannot hold inline")
            endif()
        endforeach()
        string(APPEND text "${content}\n")
    endforeach()
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

gather("${STYLES}" "</style" styles)
gather("${SCRIPTS}" "</script;<!--" scripts)
gather("${LIBRARY}" "</script;<!--" library)

foreach(marker "/* fold: styles */" "/* fold: scripts */" "/* fold: plotting library */" "<!-- fold: flight -->")
    string(FIND "${page}" "${marker}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "fold_page: ${TEMPLATE} has no ${marker}")
    endif()
endforeach()
string(REPLACE "/* fold: styles */" "${styles}" page "${page}")
string(REPLACE "/* fold: scripts */" "${scripts}" page "${page}")
string(REPLACE "/* fold: plotting library */" "${library}" page "${page}")
string(FIND "${page}" "<!-- fold: flight -->" at)
string(SUBSTRING "${page}" 0 ${at} before)
string(LENGTH "<!-- fold: flight -->" markerLength)
math(EXPR rest "${at} + ${markerLength}")
string(SUBSTRING "${page}" ${rest} -1 after)

# Bytes, not characters: read each half back as hex.
set(code "// Generated from tools/host-emulator/viewer by cmake/fold_page.cmake. Do not edit.\n#include \"report/replay_page_sources.h\"\n")
foreach(half before after)
    file(WRITE "${OUT}.${half}" "${${half}}")
    file(READ "${OUT}.${half}" hex HEX)
    file(REMOVE "${OUT}.${half}")
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
    # Lines of 24 bytes, for an editor's sake (CMake's expressions have no {n}).
    set(line "")
    foreach(i RANGE 1 24)
        string(APPEND line "\\\\x..")
    endforeach()
    string(REGEX REPLACE "(${line})" "\\1\"\n\"" bytes "${bytes}")
    if(half STREQUAL "before")
        set(name kReplayPageBefore)
    else()
        set(name kReplayPageAfter)
    endif()
    string(APPEND code "const char ${name}[] =\n\"${bytes}\";\nconst size_t ${name}Size = ${size};\n")
endforeach()

# Only a changed file is written, so that an unchanged page rebuilds nothing.
if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
    if(old STREQUAL code)
        return()
    endif()
endif()
file(WRITE "${OUT}" "${code}")
