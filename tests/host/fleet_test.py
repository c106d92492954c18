#!/usr/bin/env python3
"""The fleet's data back out, as a collection package meets it: each machine writes its row
with -output-table into one folder, -merge-tables makes them one table, and that table is
applied back.

The host program against its simulated machines, or orvelt.exe under Wine against the
simulated maker provider (WINEPREFIX names the provider's prefix):

    fleet_test.py host <orvelt> <scratch folder>
    fleet_test.py wine <orvelt.exe> <scratch folder>

Each machine is its own state file; its serial number is ORVELT_SIMULATED_SERIAL on the
host and the provider's scenario under Wine.
"""

import csv
import io
import os
import shutil
import sys

import end_to_end
from end_to_end import check, failures


class Program:
    def __init__(self, platform, program, scratch):
        self.platform = platform
        self.program = program
        self.scratch = scratch
        self.line_end = b"\r\n" if platform == "wine" else b"\n"

    def path(self, *parts):
        """A path as the program takes it, and as its messages name it."""
        path = os.path.join(self.scratch, *parts)
        return end_to_end.windows_path(path) if self.platform == "wine" else path

    def run(self, machine, *arguments, serial=None, computername=None):
        if machine:
            state = os.path.join(self.scratch, machine + ".bin")
        else:  # no machine file on the host; under Wine one that is not there
            state = "" if self.platform == "host" else os.path.join(self.scratch, "none.bin")
        host = {}
        if serial is not None:
            host["ORVELT_SIMULATED_SERIAL"] = serial
        if computername is not None:
            host["ORVELT_SIMULATED_COMPUTERNAME"] = computername
        return end_to_end.run(self.platform, self.program, arguments, state, self.scratch,
                              host, f"serial={serial}" if serial else "")

    def state(self, machine):
        with open(os.path.join(self.scratch, machine + ".bin"), "rb") as file:
            return file.read()

    def copy_machine(self, source, target):
        shutil.copyfile(os.path.join(self.scratch, source + ".bin"),
                        os.path.join(self.scratch, target + ".bin"))


def read(path):
    with open(path, "rb") as file:
        return file.read()


def write(path, data):
    with open(path, "wb") as file:
        file.write(data)


# Three machines with different groups, USERDEVICE names and NUMNICS; PC3 lists its groups.
MACHINES = [
    ("PC1", ["OWNERDATA.OWNERNAME=Smith, Ann", "OWNERDATA.LOCATION=Building \"4\"",
             "USERDEVICE.Room=4.12", "NETWORKCONNECTION.NUMNICS=1",
             "NETWORKCONNECTION.IPADDRESS1=10.0.0.5"], []),
    ("PC2", ["LEASEDATA.LEASE_START_DATE=20241120", "LEASEDATA.LEASE_TERM=36",
             "USERDEVICE.Desk=7", "USERDEVICE.Room=1.01", "NETWORKCONNECTION.NUMNICS=2",
             "NETWORKCONNECTION.IPADDRESS2=10.0.1.2", "NETWORKCONNECTION.GATEWAY=10.0.0.1"], []),
    ("PC3", ["OWNERDATA.OWNERNAME=Carl", "PRELOADPROFILE.IMAGE=Win11",
             "USERDEVICE.Phone=+49 30 1", "LEASEDATA.LESSOR=Bank"],
     ["preloadprofile", "OWNERDATA", "ownerdata"]),
]

PC1_ROW = (b"\xef\xbb\xbf"
           b"SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,USERDEVICE.Room,"
           b"NETWORKCONNECTION.NUMNICS,NETWORKCONNECTION.IPADDRESS1,"
           b"NETWORKCONNECTION.SUBNETMASK1\r\n"
           b"PC1,\"Smith, Ann\",\"Building \"\"4\"\"\",4.12,1,10.0.0.5,0.0.0.0\r\n")

PC3_ROW = (b"\xef\xbb\xbfSERIAL,OWNERDATA.OWNERNAME,PRELOADPROFILE.IMAGE\r\n"
           b"PC3,Carl,Win11\r\n")

MERGED = (b"\xef\xbb\xbf"
          b"SERIAL,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION,LEASEDATA.LEASE_START_DATE,"
          b"LEASEDATA.LEASE_TERM,PRELOADPROFILE.IMAGE,USERDEVICE.Desk,USERDEVICE.Room,"
          b"NETWORKCONNECTION.NUMNICS,NETWORKCONNECTION.GATEWAY,NETWORKCONNECTION.IPADDRESS1,"
          b"NETWORKCONNECTION.IPADDRESS2,NETWORKCONNECTION.SUBNETMASK1,"
          b"NETWORKCONNECTION.SUBNETMASK2\r\n"
          b"PC1,\"Smith, Ann\",\"Building \"\"4\"\"\",<keep>,<keep>,<keep>,<keep>,4.12,1,"
          b"<keep>,10.0.0.5,<keep>,0.0.0.0,<keep>\r\n"
          b"PC2,<keep>,<keep>,20241120,36,<keep>,7,1.01,2,10.0.0.1,0.0.0.0,10.0.1.2,0.0.0.0,"
          b"0.0.0.0\r\n"
          b"PC3,Carl,<keep>,<keep>,<keep>,Win11,<keep>,<keep>,<keep>,<keep>,<keep>,<keep>,"
          b"<keep>,<keep>\r\n")


def prepare(orvelt, machine, assignments):
    status, _, err = orvelt.run(machine, "-console", "-silent", "-initialize")
    check(f"{machine}: initialize", status == 0, repr(err))
    if assignments:
        status, _, err = orvelt.run(machine, "-console", "-silent", "-set", *assignments)
        check(f"{machine}: set", status == 0, repr(err))


def rows_written(orvelt):
    """Each machine writes its row into rows/ and its export beside; -check takes it back."""
    os.makedirs(os.path.join(orvelt.scratch, "rows"))
    for serial, assignments, groups in MACHINES:
        prepare(orvelt, serial, assignments)
        status, out, err = orvelt.run(
            serial, "-console", "-silent", "-output-file", orvelt.path(serial + ".txt"),
            "-output-table", orvelt.path("rows", serial + ".csv"), "-get", *groups,
            serial=serial)
        check(f"{serial}: row written", status == 0 and out == b"" and err == b"",
              f"{status} {out!r} {err!r}")
        status, out, err = orvelt.run(
            serial, "-console", "-check", "-set-from-table", orvelt.path("rows", serial + ".csv"),
            serial=serial.lower())
        check(f"{serial}: -check of its own row answers 0", status == 0, f"{status} {out!r}")
    check("PC1's row", read(os.path.join(orvelt.scratch, "rows", "PC1.csv")) == PC1_ROW,
          repr(read(os.path.join(orvelt.scratch, "rows", "PC1.csv"))))
    check("PC3's listed groups", read(os.path.join(orvelt.scratch, "rows", "PC3.csv")) == PC3_ROW,
          repr(read(os.path.join(orvelt.scratch, "rows", "PC3.csv"))))


def applied_elsewhere(orvelt):
    """On another machine a row stores what the export does."""
    for serial, _, _ in MACHINES:
        prepare(orvelt, "other-by-table", ["OWNERDATA.DEPARTMENT=IT", "USERDEVICE.Room=9"])
        orvelt.copy_machine("other-by-table", "other-by-file")
        status, _, err = orvelt.run("other-by-table", "-console", "-silent", "-set-from-table",
                                    orvelt.path("rows", serial + ".csv"), serial=serial)
        check(f"{serial}: applied elsewhere", status == 0, repr(err))
        status, _, err = orvelt.run("other-by-file", "-console", "-silent", "-set-from-file",
                                    orvelt.path(serial + ".txt"))
        check(f"{serial}: export applied elsewhere", status == 0, repr(err))
        check(f"{serial}: the row stores what the export does",
              orvelt.state("other-by-table") == orvelt.state("other-by-file"))


def computer_name_key(orvelt):
    """-key COMPUTERNAME writes the name that -set-from-table finds the row by."""
    name = "PC042" if orvelt.platform == "host" else None
    table = orvelt.path("by-name.csv")
    status, _, err = orvelt.run("PC1", "-console", "-silent", "-key", "COMPUTERNAME",
                                "-output-table", table, "-get", "ownerdata", computername=name)
    check("COMPUTERNAME: row written", status == 0, repr(err))
    text = read(os.path.join(orvelt.scratch, "by-name.csv"))
    lines = text.split(b"\r\n")
    check("COMPUTERNAME: the key column", lines[0] ==
          b"\xef\xbb\xbfCOMPUTERNAME,OWNERDATA.OWNERNAME,OWNERDATA.LOCATION", repr(text))
    if name is not None:
        check("COMPUTERNAME: the name", lines[1].startswith(b"PC042,"), repr(text))
    status, out, _ = orvelt.run("PC1", "-console", "-check", "-set-from-table", table,
                                computername=name)
    check("COMPUTERNAME: -check finds the row by the name", status == 0, f"{status} {out!r}")


def no_provider_asked(orvelt, what):
    if orvelt.platform != "wine":
        return
    log = os.path.join(orvelt.scratch, "provider.log")
    calls = read(log) if os.path.exists(log) else b""
    check(f"{what}: the provider is not asked", b"connect namespace" not in calls, repr(calls))


def merged(orvelt):
    rows = orvelt.path("rows")
    fleet = orvelt.path("rows", "fleet.csv")
    with open(os.path.join(orvelt.scratch, "rows", "notes.txt"), "w") as notes:
        notes.write("not a table\n")
    for attempt in ("first", "second"):
        log = os.path.join(orvelt.scratch, "provider.log")
        if os.path.exists(log):
            os.remove(log)
        # No machine at all: the merge needs none.
        status, out, err = orvelt.run(None, "-console", "-merge-tables", fleet, rows)
        check(f"merge ({attempt}): status 0", status == 0, f"{status} {err!r}")
        check(f"merge ({attempt}): says what it wrote",
              out == f"'{fleet}' holds the 3 rows of 3 tables.".encode() + orvelt.line_end,
              repr(out))
        check(f"merge ({attempt}): the table", read(os.path.join(orvelt.scratch, "rows",
                                                                "fleet.csv")) == MERGED,
              repr(read(os.path.join(orvelt.scratch, "rows", "fleet.csv"))))
        no_provider_asked(orvelt, f"merge ({attempt})")
    shutil.copyfile(os.path.join(orvelt.scratch, "rows", "fleet.csv"),
                    os.path.join(orvelt.scratch, "fleet.csv"))
    # Another output's folder: this one would be an input there.
    os.remove(os.path.join(orvelt.scratch, "rows", "fleet.csv"))


def merged_applied(orvelt):
    """On any machine the merged table does what the machine's own row does: its <keep>
    cells leave alone what the row did not give."""
    others = [["OWNERDATA.DEPARTMENT=IT", "USERDEVICE.Phone=1", "USERDEVICE.Room=9",
               "USERDEVICE.Desk=2", "NETWORKCONNECTION.NUMNICS=3",
               "NETWORKCONNECTION.IPADDRESS3=10.9.9.9", "LEASEDATA.LEASE_TERM=12"]]
    for serial, _, _ in MACHINES:
        for number, assignments in enumerate(others):
            prepare(orvelt, "by-own-row", assignments)
            orvelt.copy_machine("by-own-row", "by-fleet")
            status, _, err = orvelt.run("by-own-row", "-console", "-silent", "-set-from-table",
                                        orvelt.path("rows", serial + ".csv"), serial=serial)
            check(f"{serial} on machine {number}: its own row applied", status == 0, repr(err))
            status, _, err = orvelt.run("by-fleet", "-console", "-silent", "-set-from-table",
                                        orvelt.path("fleet.csv"), serial=serial)
            check(f"{serial} on machine {number}: the merged table applied", status == 0,
                  repr(err))
            check(f"{serial} on machine {number}: the same area",
                  orvelt.state("by-own-row") == orvelt.state("by-fleet"))


def conflicts(orvelt):
    """The same key with another cell: refused, unless -newest lets the later file win."""
    folder = os.path.join(orvelt.scratch, "rows")
    older = os.path.join(folder, "PC2.csv")
    newer = os.path.join(folder, "PC2_new.csv")
    write(newer, b"\xef\xbb\xbfSERIAL,LEASEDATA.LEASE_TERM,USERDEVICE.Desk\r\nPC2,48,7\r\n")
    os.utime(older, (1700000000, 1700000000))
    os.utime(newer, (1700003600, 1700003600))
    fleet = orvelt.path("fleet.csv")
    write(os.path.join(orvelt.scratch, "fleet.csv"), b"the old table")
    status, out, err = orvelt.run(None, "-console", "-merge-tables", fleet, orvelt.path("rows"))
    expected = (f"'{orvelt.path('rows', 'PC2.csv')}' and '{orvelt.path('rows', 'PC2_new.csv')}' "
                f"hold different rows for SERIAL 'PC2' (column LEASEDATA.LEASE_TERM).").encode()
    check("different cells: status 1", status == 1, f"{status} {err!r}")
    check("different cells: said", err == expected + orvelt.line_end, repr(err))
    check("different cells: nothing written",
          read(os.path.join(orvelt.scratch, "fleet.csv")) == b"the old table")

    status, out, err = orvelt.run(None, "-console", "-newest", "-merge-tables", fleet,
                                  orvelt.path("rows"))
    check("-newest: status 0", status == 0, f"{status} {err!r}")
    check("-newest: the choice is said",
          err == (f"orvelt: warning: SERIAL 'PC2': '{orvelt.path('rows', 'PC2_new.csv')}' was "
                  f"written after '{orvelt.path('rows', 'PC2.csv')}', so its row wins (column "
                  f"LEASEDATA.LEASE_TERM is the first that differs).").encode() + orvelt.line_end,
          repr(err))
    pc2 = MERGED.index(b"PC2,")
    newer_row = b"PC2,<keep>,<keep>,<keep>,48,<keep>,7" + b",<keep>" * 7
    expected = MERGED[:pc2] + newer_row + MERGED[MERGED.index(b"\r\n", pc2):]
    # The older row is left out, and with it its order of the names (Desk before Room).
    lines = [next(csv.reader([line])) for line in expected[3:].decode().split("\r\n")[:-1]]
    desk, room = lines[0].index("USERDEVICE.Desk"), lines[0].index("USERDEVICE.Room")
    for cells in lines:
        cells[desk], cells[room] = cells[room], cells[desk]
    out = io.StringIO(newline="")
    csv.writer(out, lineterminator="\r\n").writerows(lines)
    expected = b"\xef\xbb\xbf" + out.getvalue().encode()
    check("-newest: the later row wins whole",
          read(os.path.join(orvelt.scratch, "fleet.csv")) == expected,
          repr(read(os.path.join(orvelt.scratch, "fleet.csv"))))
    os.remove(newer)


def main():
    platform, program, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    orvelt = Program(platform, program, scratch)
    rows_written(orvelt)
    applied_elsewhere(orvelt)
    computer_name_key(orvelt)
    merged(orvelt)
    merged_applied(orvelt)
    conflicts(orvelt)
    print(f"{platform}: {'FAILED' if failures else 'passed'} ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
