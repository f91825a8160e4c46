// A run stopped from outside: Ctrl-C at the console, or a signal that
// cmake/wine-run hands on to it as one (SIGINT, SIGTERM, SIGHUP). Wine
// turns a SIGINT into Windows' Ctrl-C event; the other two it does not
// catch at all, and the program would die with its temporary files left, so
// wine-run catches them, writes the signal's name into the file that
// ORVANE_STOP_CAUSE names, and sends a SIGINT in their place.
//
// The run then removes its temporary files (report/output_files.h), says
// in one line what stopped it, and ends with the signal's status, 128 and
// its number, as a shell tells a program that the signal ended: 130 for an
// interrupt, 143 for SIGTERM, 129 for SIGHUP. The plug-in's process ignores
// Ctrl-C: it ends with the emulator's, as ever, and is not blamed.
#pragma once

// Installs the stop for the emulator's process; once, before the outputs are
// opened. A stop whose cause wine-run has already written is answered at once.
void stopWhenStoppedFromOutside();
