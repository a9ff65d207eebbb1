// SPDX-License-Identifier: Apache-2.0
// How xamhost ends, whatever ends it: the temporary files that must not stay
// behind (removed on SIGINT, SIGTERM, SIGHUP and a closed output pipe, which
// then end the process as the signal's own action does), and the check of
// standard output and error at the end of every command, as coreutils'
// close_stdout does: a write that failed turns the exit code into 1.
#ifndef TGW_XAMHOST_PROCESS_H
#define TGW_XAMHOST_PROCESS_H

#include <string>

namespace xamhost {

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE: each
// removes the registered temporary files, restores the signal's default
// action and raises it again, so that the shell sees the process ended by
// the signal (128 + its number). Called once, first thing in main.
void install_signal_handlers();

// Registers path (a file this process made) for removal should a signal
// end the process; the slot to forget it by, or -1 when every slot is taken
// (the file is then left to the caller's own clean-up alone).
int register_temporary(const std::string &path);
// Forgets the registration of slot (from register_temporary); -1 is ignored.
void forget_temporary(int slot);

// Removes the registered temporary files and ends the process by signo,
// with its default action. Safe in a signal handler.
[[noreturn]] void die_of_signal(int signo);

// A failed write to standard output: a closed pipe (EPIPE) ends the process
// as SIGPIPE does, after the clean-up; any other error is remembered for
// close_output's message. error is the write's errno.
void output_failed(int error);

// The end of every command: flushes standard output and error and checks
// that every write to them reached its file. code when they did; else 1,
// after "xamhost: cannot write standard output: REASON" on stderr (a closed
// pipe ends the process by SIGPIPE instead, as output_failed does).
int close_output(int code);

}  // namespace xamhost

#endif
