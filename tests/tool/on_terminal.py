"""Runs a program on a pseudo-terminal of its own and plays a script against it.

    python3 on_terminal.py SCRIPT PROGRAM [ARG...]

SCRIPT is a JSON list of steps, done in order; each waits for its text to appear in what the
terminal shows (counted from the end of the previous step's match), then acts:
    {"expect": "passphrase", "send": "secret\\n"}    types text (\\x03 is Ctrl-C, \\x1a Ctrl-Z) once the
                                                     terminal's echo is off and the program waits
                                                     in read(), as at a prompt: a key typed before
                                                     may be flushed, or its signal caught before
                                                     the prompt reads and so never seen by it
    {"expect": "...", "send": "...", "at": "now"}    types without waiting for that
    {"expect": "passphrase", "signal": 15}           sends the program a signal, at once or, with
                                                     "at": "prompt", once it waits as above
    {"expect": "passphrase", "count": 2}             waits for the text's second appearance
Prints one line "exit N", "signal N" or "timeout", then "echo on" or "echo off" (the terminal
state once the program is gone), then everything the terminal showed. The whole run is bounded
(HVN_TERMINAL_TIMEOUT seconds, default 60): past it the program is killed and "timeout" says so,
with what was seen up to then.
"""

import fcntl
import json
import os
import select
import signal
import sys
import termios
import time


# The read system call's number, by machine; elsewhere only the echo is waited for.
READ_SYSCALL = {"x86_64": "0", "aarch64": "63", "riscv64": "63", "i686": "3", "armv7l": "3"}.get(os.uname().machine)


def reading(pid):
    """Whether pid sleeps in read(), as a prompt does while it waits for a key."""
    if READ_SYSCALL is None:
        return True
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[0] == READ_SYSCALL
    except (OSError, IndexError):
        return True


def main():
    steps = json.loads(sys.argv[1])
    argv = sys.argv[2:]
    deadline = time.monotonic() + float(os.environ.get("HVN_TERMINAL_TIMEOUT", "60"))
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        if slave > 2:
            os.close(slave)
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    # The parent keeps the slave open, so the terminal's modes can still be read at the end.
    seen, mark, status = b"", 0, None
    while status is None and time.monotonic() < deadline:
        ready = select.select([master], [], [], 0.05)[0]
        if ready:
            try:
                data = os.read(master, 4096)
            except OSError:
                data = b""
            seen += data
        while steps:
            step = steps[0]
            text = step["expect"].encode()
            at, count = mark, 0
            while count < step.get("count", 1):
                found = seen.find(text, at)
                if found < 0:
                    break
                count, at = count + 1, found + len(text)
            if count < step.get("count", 1):
                break
            when = step.get("at", "prompt" if "send" in step else "now")
            if when == "prompt" and (termios.tcgetattr(slave)[3] & termios.ECHO or not reading(pid)):
                break
            mark = at
            steps.pop(0)
            if "send" in step:
                os.write(master, step["send"].encode("latin-1"))
            if "signal" in step:
                os.kill(pid, step["signal"])
        done, raw = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
        if done == pid:
            if os.WIFSTOPPED(raw):
                os.kill(pid, signal.SIGCONT)  # a stop (Ctrl-Z) is let go on at once
            else:
                status = raw
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        verdict = "timeout"
    elif os.WIFSIGNALED(status):
        verdict = "signal %d" % os.WTERMSIG(status)
    else:
        verdict = "exit %d" % os.WEXITSTATUS(status)
    # What is left unread once the program has gone.
    while select.select([master], [], [], 0)[0]:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        seen += data
    echo = termios.tcgetattr(slave)[3] & termios.ECHO
    sys.stdout.write("%s\necho %s\n%s" % (verdict, "on" if echo else "off", seen.decode("utf-8", "replace")))


if __name__ == "__main__":
    main()
