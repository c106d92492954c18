#!/usr/bin/env python3
"""One run at a time per machine: eight runs started at once, each setting another field of
the same machine, keep all eight changes, round after round. Without the machine's lock
each run reads the area, changes its field and writes the whole area back, and the runs
that read before another wrote lose that one's change.

The host program against one state file, or orvelt.exe under Wine against the simulated
maker provider (WINEPREFIX names a prefix of the provider's):

    lock_test.py host <orvelt> <scratch folder>
    lock_test.py wine <orvelt.exe> <scratch folder>

The first run of each round asks its question and is answered only once the seven others
are started: it holds the lock while it asks, so the others must wait for it, and each
run's log says how long it waited.
"""

import fcntl
import json
import os
import re
import shutil
import subprocess
import sys
import time

import end_to_end
from end_to_end import check, failures

FIELDS = [
    ("OWNERDATA", "OWNERNAME"), ("OWNERDATA", "DEPARTMENT"), ("OWNERDATA", "LOCATION"),
    ("OWNERDATA", "PHONE_NUMBER"), ("OWNERDATA", "OWNERPOSITION"), ("LEASEDATA", "LESSOR"),
    ("LEASEDATA", "LEASE_AMOUNT"), ("USERASSETDATA", "ASSET_NUMBER"),
]
ROUNDS = 5
WAIT = re.compile(rb"machine lock: taken after (\d+) ms\r?$", re.MULTILINE)


class Machine:
    def __init__(self, platform, program, scratch):
        self.platform = platform
        self.program = program
        self.scratch = scratch
        self.state = os.path.join(scratch, "machine.bin")

    def path(self, name):
        path = os.path.join(self.scratch, name)
        return end_to_end.windows_path(path) if self.platform == "wine" else path

    def start(self, arguments, answering=False):
        command, environment = end_to_end.invocation(self.platform, self.program, arguments,
                                                     self.state, self.scratch)
        environment.pop("ORVELT_LOCK_WITHIN", None)
        return subprocess.Popen(command, env=environment,
                                stdin=subprocess.PIPE if answering else subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, arguments):
        return end_to_end.run(self.platform, self.program, arguments, self.state, self.scratch)


def wait_for_question(process):
    """Standard error up to the question's prompt: the run holds the lock from then on."""
    seen = b""
    while not seen.endswith(b"Yes/No? "):
        byte = os.read(process.stderr.fileno(), 1)
        if not byte:
            break
        seen += byte
    return seen


def one_round(machine, number):
    values = [f"r{number}p{index}" for index in range(len(FIELDS))]
    logs = [os.path.join(machine.scratch, f"round{number}-run{index}.log")
            for index in range(len(FIELDS))]
    for log in logs:
        if os.path.exists(log):
            os.remove(log)

    def arguments(index, silent):
        group, field = FIELDS[index]
        return ["-console", "-log", machine.path(os.path.basename(logs[index])),
                *(["-silent"] if silent else []), "-set", f"{group}.{field}={values[index]}"]

    first = machine.start(arguments(0, silent=False), answering=True)
    asked = wait_for_question(first)
    check(f"round {number}: the first run asks", asked.endswith(b"Yes/No? "), repr(asked))
    others = [machine.start(arguments(index, silent=True)) for index in range(1, len(FIELDS))]
    # Long enough for the others to reach the lock while the question holds it.
    time.sleep(1.0 if machine.platform == "host" else 4.0)
    out, err = first.communicate(b"y\n", timeout=120)
    results = [(first.returncode, out, asked + err)]
    for process in others:
        out, err = process.communicate(timeout=120)
        results.append((process.returncode, out, err))

    for index, (status, out, err) in enumerate(results):
        check(f"round {number}, run {index}: ends 0", status == 0, f"{status} {out!r} {err!r}")
    waits = []
    for index, log in enumerate(logs):
        with open(log, "rb") as file:
            found = WAIT.findall(file.read())
        check(f"round {number}, run {index}: its log shows its wait for the lock",
              len(found) == 1, repr(found))
        waits.append(int(found[0]) if found else 0)
    # The question held the lock for the second above: some run waited for it.
    check(f"round {number}: the runs started during the question waited for it",
          max(waits[1:]) >= 200, repr(waits))

    status, out, err = machine.run(["-json", "-get"])
    check(f"round {number}: the area reads", status == 0, repr(err))
    area = json.loads(out.decode("utf-8")) if status == 0 else {}
    for (group, field), value in zip(FIELDS, values):
        got = (area.get(group) or {}).get(field)
        check(f"round {number}: {group}.{field} holds its run's change", got == value,
              f"{got!r}, {value!r} was set")


def held_for_the_whole_wait(machine):
    """A lock another run holds for the whole (shortened) wait: the run ends as a failed read."""
    with open(machine.state + ".lock", "rb") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        command, environment = end_to_end.invocation(
            "host", machine.program, ["-console", "-silent", "-set", "OWNERDATA.OWNERNAME=x"],
            machine.state, machine.scratch)
        environment["ORVELT_LOCK_WITHIN"] = "1"
        start = time.monotonic()
        done = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        waited = time.monotonic() - start
    check("a lock held for the whole wait: status 4", done.returncode == 4, repr(done))
    check("... as a failed read, with the reason",
          done.stderr == b"Unable to read the user information area.\n"
                         b"orvelt: another Orvelt run is using the firmware\n", repr(done.stderr))
    check("... after the shortened wait", 1.0 <= waited < 10, repr(waited))


def main():
    platform, program, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    machine = Machine(platform, program, scratch)
    status, out, err = machine.run(["-console", "-silent", "-init"])
    check("the machine is initialized", status == 0, repr(err))
    for number in range(1, ROUNDS + 1):
        one_round(machine, number)
    if platform == "host":
        check("the lock file stays beside the state file", os.path.isfile(machine.state + ".lock"))
        held_for_the_whole_wait(machine)
    print(f"{platform}: {'FAILED' if failures else 'passed'} ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
