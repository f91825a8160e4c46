# Sets ORVANE_SOURCE_DATE_EPOCH: the one time that the release's files carry
# (the DLL's PE timestamp, the zip's entry times), so that two builds of one
# commit give the same bytes wherever and whenever they are made. It is the
# environment's SOURCE_DATE_EPOCH when set, otherwise the date of the last
# commit; a tree outside git must set SOURCE_DATE_EPOCH.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ORVANE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    set(epoch_from "SOURCE_DATE_EPOCH")
else()
    find_program(GIT_EXECUTABLE git)
    if(GIT_EXECUTABLE)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                        OUTPUT_VARIABLE ORVANE_SOURCE_DATE_EPOCH
                        OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE git_failed
                        ERROR_QUIET)
    endif()
    if(NOT GIT_EXECUTABLE OR git_failed)
        message(FATAL_ERROR "No commit to take the build's date from: this tree is not a git checkout "
                            "(or git is missing). Set SOURCE_DATE_EPOCH to the release's date in "
                            "seconds since 1970, e.g. SOURCE_DATE_EPOCH=1797611085.")
    endif()
    set(epoch_from "the last commit")
    # A new commit configures the build again, and so dates it anew.
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --git-path logs/HEAD
                    OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(head_log "${head_log}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    if(EXISTS "${head_log}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
endif()
if(NOT ORVANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$" OR ORVANE_SOURCE_DATE_EPOCH GREATER 4294967295)
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${ORVANE_SOURCE_DATE_EPOCH}': it must be a whole "
                        "number of seconds since 1970 that fits in 32 bits.")
endif()
message(STATUS "Release date: ${ORVANE_SOURCE_DATE_EPOCH} (from ${epoch_from})")
