# orvane_program(NAME SOURCE...): a test or tool program of this tree. It sees
# the tree's headers from the top, builds with warnings as errors, and, on
# Windows, is linked statically so that it runs under Wine or on a plain
# Windows machine with no mingw runtime DLLs beside it.
function(orvane_program name)
    add_executable(${name} ${ARGN})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
    if(WIN32)
        target_link_options(${name} PRIVATE -static)
    endif()
endfunction()
