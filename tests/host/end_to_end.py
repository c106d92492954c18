"""What the end-to-end scripts share: their checks, and a run of the host program against
its simulated machine or of orvelt.exe under Wine against the simulated maker provider."""

import os
import subprocess

failures = []


def check(what, condition, detail=""):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what} {detail}")


def replace_once(state, stand_in, real):
    """The machine's bytes with a stand-in the command line could not give replaced by the
    real bytes, of the same length so that the records stay as the program wrote them."""
    check(f"the stand-in {stand_in!r} is in the machine once", state.count(stand_in) == 1)
    check(f"the stand-in {stand_in!r} keeps the records' lengths", len(stand_in) == len(real))
    return state.replace(stand_in, real)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def invocation(platform, program, arguments, state, scratch, host_environment=None, scenario=""):
    """The command line and environment of one run: on the host, `state` is the machine
    file and `host_environment` adds to the environment; under Wine, the provider keeps
    `state` and its log in `scratch` and plays `scenario`."""
    environment = dict(os.environ)
    if platform == "host":
        environment["ORVELT_SIMULATED_FIRMWARE"] = state
        for name in ("ORVELT_SIMULATED_SERIAL", "ORVELT_SIMULATED_COMPUTERNAME"):
            environment.pop(name, None)
        environment.update(host_environment or {})
        return [program, *arguments], environment
    environment.update({
        "ORVELT_TEST_STATE": windows_path(state),
        "ORVELT_TEST_LOG": windows_path(os.path.join(scratch, "provider.log")),
        "ORVELT_TEST_BOX_LOG": windows_path(os.path.join(scratch, "boxes.log")),
        "ORVELT_TEST_SCENARIO": scenario,
        "ORVELT_TEST_BOX_ANSWERS": "",
        "WINEDEBUG": "-all",
    })
    environment.pop("DISPLAY", None)
    return ["wine", program, *arguments], environment


def run(platform, program, arguments, state, scratch, host_environment=None, scenario=""):
    """The program's status, standard output and standard error (see invocation)."""
    command, environment = invocation(platform, program, arguments, state, scratch,
                                      host_environment, scenario)
    done = subprocess.run(command, env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    return done.returncode, done.stdout, done.stderr
