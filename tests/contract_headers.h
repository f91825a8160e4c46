// The plug-in's headers held to the host interface's own numbers
// (tests/contract_host.h): the twelve service slots and seven callback slots,
// every record's size and field offsets, the tags, and the signature of every
// service, callback and export, caller-cleans throughout.
#pragma once

// Prints each difference and answers how many there were.
int checkHeaders();
