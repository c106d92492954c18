#!/usr/bin/env python3
"""Where no box can be answered, a question waits for its answer only so long: the host
program with a pipe held open and never written, a pipe that answers, and a pseudo-terminal
that a shell shares or that the program has to itself.

usage: answer_within_test.py ORVELT SCRATCH
"""
import os
import pty
import select
import subprocess
import sys
import time

ORVELT, SCRATCH = sys.argv[1], sys.argv[2]
QUESTION = "Are you sure you want to (re-)initialize contests?\n"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def case_folder(name):
    folder = os.path.join(SCRATCH, name)
    os.makedirs(folder, exist_ok=True)
    for entry in os.listdir(folder):
        os.remove(os.path.join(folder, entry))
    return folder


def environment(folder, **settings):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVELT_")}
    env["ORVELT_SIMULATED_FIRMWARE"] = os.path.join(folder, "machine.bin")
    env.update(settings)
    return env


def held_pipe_run(name, arguments, given, **settings):
    """Runs with standard input a pipe that is given `given` and then held open; returns
    (status or None while it still ran after 20 s, stdout, stderr, seconds, folder)."""
    folder = case_folder(name)
    reader, writer = os.pipe()
    started = time.monotonic()
    process = subprocess.Popen([ORVELT] + arguments, stdin=reader, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=environment(folder, **settings))
    os.close(reader)
    if given:
        os.write(writer, given.encode())
    try:
        out, err = process.communicate(timeout=20)
        status = process.returncode
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        status = None
    os.close(writer)
    return status, out.decode(), err.decode(), time.monotonic() - started, folder


def still_waiting(name, seconds, **settings):
    """True when a run with a pipe held open is still waiting after `seconds`."""
    folder = case_folder(name)
    reader, writer = os.pipe()
    process = subprocess.Popen([ORVELT, "-console", "-init"], stdin=reader,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=environment(folder, **settings))
    os.close(reader)
    time.sleep(seconds)
    waiting = process.poll() is None
    process.kill()
    process.wait()
    os.close(writer)
    return waiting


def terminal_run(name, arguments, answer, through_shell, **settings):
    """Runs on a new pseudo-terminal, led by a shell (someone's terminal) or by the program
    itself; `answer` is typed once the question is asked. (status, text seen, seconds)."""
    folder = case_folder(name)
    env = environment(folder, **settings)
    started = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        if through_shell:
            os.execve("/bin/sh", ["sh", "-c", '"$0" "$@"; exit $?', ORVELT] + arguments, env)
        os.execve(ORVELT, [ORVELT] + arguments, env)
    seen = b""
    typed = False
    done, status = 0, 0
    while not done and time.monotonic() - started < 20:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                seen += os.read(master, 1024)
            except OSError:  # the terminal's last holder closed it
                pass
        if answer is not None and not typed and b"Yes/No? " in seen:
            os.write(master, answer.encode())
            typed = True
        done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        status = os.waitstatus_to_exitcode(status)
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        status = None
    os.close(master)
    return status, seen.decode().replace("\r\n", "\n"), time.monotonic() - started, folder


NO_DESKTOP = {"ORVELT_SIMULATED_DESKTOP": "none"}

# A pipe held open and never written: No after the shortened wait, nothing written.
for console, expected in (("-console", 10), (None, 0)):
    arguments = ([console] if console else []) + ["-init"]
    status, out, err, seconds, folder = held_pipe_run(
        "held-pipe", arguments, "", ORVELT_ANSWER_WITHIN="2", **NO_DESKTOP)
    what = "a pipe held open and never written, " + (console or "without -console")
    check(status == expected, what + ": status %r, expected %d" % (status, expected))
    check(2 <= seconds < 15, what + ": ended after %.1f s, not after 2" % seconds)
    check(err == QUESTION + "Yes/No? \norvelt: no answer within 2 seconds: the answer is No; "
          "-silent writes without asking\nNothing was written.\n", what + ": " + repr(err))
    check(out == "", what + ": standard output " + repr(out))
    check(not os.path.exists(os.path.join(folder, "machine.bin")), what + ": written")

# A pipe that answers, held open after its answer: Yes.
status, out, err, seconds, folder = held_pipe_run(
    "answering-pipe", ["-console", "-init"], "y\n", ORVELT_ANSWER_WITHIN="30", **NO_DESKTOP)
check(status == 0, "a pipe that answers y: status %r" % status)
check(out == "The user information area was written.\n", "a pipe that answers y: " + repr(out))
check(seconds < 15, "a pipe that answers y waited %.1f s" % seconds)

# A person at a terminal that a shell leads answers within the wait.
status, seen, seconds, folder = terminal_run(
    "shared-terminal", ["-console", "-init"], "y\n", True, ORVELT_ANSWER_WITHIN="30",
    **NO_DESKTOP)
check(status == 0, "a person at a shared terminal answers y: status %r: %r" % (status, seen))
check("The user information area was written." in seen, "shared terminal: " + repr(seen))
check(os.path.exists(os.path.join(folder, "machine.bin")), "shared terminal: nothing written")

# Nobody at that terminal: No after the wait.
status, seen, seconds, folder = terminal_run(
    "shared-terminal-left", ["-console", "-init"], None, True, ORVELT_ANSWER_WITHIN="2",
    **NO_DESKTOP)
check(status == 10, "a shared terminal nobody answers: status %r: %r" % (status, seen))
check("orvelt: no answer within 2 seconds: the answer is No" in seen,
      "a shared terminal nobody answers: " + repr(seen))
check(seconds >= 2, "a shared terminal nobody answers ended after %.1f s" % seconds)

# A terminal the program leads itself, as a service's launch makes it: No at once.
status, seen, seconds, folder = terminal_run(
    "own-terminal", ["-console", "-init"], None, False, **NO_DESKTOP)
check(status == 10, "a terminal of its own: status %r: %r" % (status, seen))
check("nobody can answer a question here" in seen, "a terminal of its own: " + repr(seen))
check(seconds < 5, "a terminal of its own waited %.1f s" % seconds)

# A value out of range is ignored: the full wait, not none.
for value in ("0", "301"):
    check(still_waiting("ignored-" + value, 3, ORVELT_ANSWER_WITHIN=value, **NO_DESKTOP),
          "ORVELT_ANSWER_WITHIN=%s ended the wait" % value)
# Where a box can be answered nothing changes: the answer is waited for.
check(still_waiting("with-desktop", 3, ORVELT_ANSWER_WITHIN="1"),
      "with a desktop the question stopped waiting")

print("%d failed" % len(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
