# How CTest tells a Windows test's verdict: from an explicit last line of the
# program's own output, never from its exit status alone. Wine's exit status
# is not to be trusted after a crash: its crash debugger (winedbg --auto)
# reports the fault and hands the process back to end with the fault's code
# (5, the low byte of 0xC0000005), but a few crashes in a hundred under load
# end with status 0 instead. A test that passes on its last line passes only
# when the program got to the end and said so; Wine's own report of a crash
# anywhere in the output fails it.

# gtest_verdict(TEST...): GoogleTest programs, which pass on gtest's summary
# line "[  PASSED  ] N tests." as their last, and fail on any "[  FAILED  ]".
function(gtest_verdict)
    set_tests_properties(${ARGN} PROPERTIES
        PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ tests?\\.[\r\n]*(  YOU HAVE [0-9]+ DISABLED TESTS?[\r\n]*)?$"
        FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|wine: Unhandled")
endfunction()

# last_line_verdict(TEST LINE): a program that passes only when the last line
# of its output matches LINE (a regular expression for the whole line).
function(last_line_verdict test line)
    set_tests_properties(${test} PROPERTIES
        PASS_REGULAR_EXPRESSION "(^|\n)${line}\r?\n?$"
        FAIL_REGULAR_EXPRESSION "wine: Unhandled")
endfunction()
