// The signals that ask the tool to end (SIGINT from Ctrl+C in its terminal, SIGTERM,
// SIGHUP when its terminal goes away), turned into something an event loop can wait
// for: the handler only writes a byte to a pipe, and the loop does the ending.
#pragma once

// Installs the handlers (once per process; later calls give the same descriptor) and
// returns the descriptor that becomes readable when one of the signals has come, or
// -1 when the pipe cannot be made: the signals then end the process as by default.
int watchTerminationSignals();

// Empties the descriptor; true when a signal has come since the last call.
bool takeTerminationSignals(int descriptor);

// True once one of the signals has come (the handler records it at once, whatever
// the event loop is doing) or requestEnding was called: from then on the tool touches
// the instrument and the user's files no further and starts nothing new. Any thread.
bool endingRequested();
// Records a request to end as one of the signals would, without the signal.
void requestEnding();
// Forgets a recorded request. The tool never does (a request to end it ends it); a
// test that builds a new window after ending one does.
void forgetEndingRequest();
