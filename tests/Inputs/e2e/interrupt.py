"""Runs a command in a process group of its own, as a terminal's foreground job,
and once the directory given first holds a file (the driver's first temporary
file) sends SIGINT to the whole group, as the terminal's interrupt key does.
Prints how the command ended and whether anything reported a Python traceback."""
import os
import signal
import subprocess
import sys
import time

watched, command = sys.argv[1], sys.argv[2:]
child = subprocess.Popen(command, stderr=subprocess.PIPE, start_new_session=True,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
deadline = time.monotonic() + 30
while not os.listdir(watched) and child.poll() is None and time.monotonic() < deadline:
    time.sleep(0.01)
# The compile itself takes seconds; a second's wait makes sure the interrupt
# arrives while the compiler proper is at work, however loaded the machine is.
time.sleep(1.0)
interrupted = child.poll() is None
if interrupted:
    os.killpg(child.pid, signal.SIGINT)
err = child.communicate()[1].decode(errors="replace")
status = child.returncode
print("interrupted" if interrupted else "finished before the interrupt")
print(f"killed by signal {-status}" if status < 0 else f"exit status {status}")
print("traceback" if "Traceback" in err else "no traceback")
