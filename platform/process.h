#pragma once

// How a command-line program's process is set up, before Qt opens any file and while it
// has one thread; the code that differs by platform, behind one interface.

// A standard descriptor that was closed is held by /dev/null, read-only: started with 1
// closed (">&-"), the first file opened would take its place and get the report, where
// now each write fails as it should. A write past the file size limit fails rather than
// ending the process (SIGXFSZ). SIGINT, SIGTERM and SIGHUP, unless ignored when the
// program started (nohup), remove the temporary file that writeReport is writing, then
// end the program as they would have, with their status. Qt runs without its GLib event
// loop. Each of these on POSIX; everywhere, the temporary files that writeReport makes are
// watched for removeTemporaryFile.
void setUpProcess();

// Removes the temporary file that writeReport is writing, if there is one; neither
// allocates nor locks, so that a signal handler and a program out of memory may call it.
void removeTemporaryFile();

// Has each thread's heap grow by large steps, not by what one allocation needs (glibc;
// elsewhere nothing). While the process has one thread.
void growHeapsInLargeSteps();
