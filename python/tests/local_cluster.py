"""A Dask cluster on 127.0.0.1 for the module's tests and its benchmark: a
dask-scheduler on a port the system chooses and single-threaded dask-worker
processes, found through a scheduler file, each logging to a file in a
temporary folder. Not part of the installed package.

    with LocalCluster(("one", "two")) as cluster:
        cluster.client.compute(frame).result()
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

import distributed

START_TIMEOUT = 60


class LocalCluster:
    """The scheduler and one worker per name of `names`, started at once; the
    processes are stopped, and their folder removed, by close() or at the end
    of a `with` block."""

    def __init__(self, names=("one", "two")):
        self.dir = tempfile.TemporaryDirectory(prefix="qng-dask-")
        self.processes = []
        self.workers = {}
        self.client = None
        try:
            self._start(names)
        except BaseException:
            self.close()
            raise

    def _start(self, names):
        scheduler_file = os.path.join(self.dir.name, "scheduler.json")
        # The workers import what the caller imports (quillet_notes among it).
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        bin_dir = os.path.dirname(sys.executable)
        self._spawn("scheduler", [sys.executable, os.path.join(bin_dir, "dask-scheduler"), "--host", "127.0.0.1",
                                  "--port", "0", "--scheduler-file", scheduler_file, "--no-dashboard"], env)
        deadline = time.monotonic() + START_TIMEOUT
        while not os.path.exists(scheduler_file):
            if self.processes[0].poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"the dask-scheduler did not start within {START_TIMEOUT} s; "
                                   f"its output:\n{self.log('scheduler')}")
            time.sleep(0.1)
        for name in names:
            self.workers[name] = self._spawn(name, [
                sys.executable, os.path.join(bin_dir, "dask-worker"), "--scheduler-file", scheduler_file,
                "--name", name, "--nthreads", "1", "--no-nanny", "--host", "127.0.0.1",
                "--local-directory", os.path.join(self.dir.name, name), "--no-dashboard"], env)
        self.client = distributed.Client(scheduler_file=scheduler_file, timeout=START_TIMEOUT)
        self.client.wait_for_workers(len(names), timeout=START_TIMEOUT)

    def _spawn(self, name, command, env):
        with open(os.path.join(self.dir.name, f"{name}.log"), "wb") as log:
            # A session of its own, so that its whole process group is stopped.
            p = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(p)
        return p

    def log(self, name):
        """What the process `name` ("scheduler" or a worker's name) wrote."""
        try:
            with open(os.path.join(self.dir.name, f"{name}.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def worker_address(self, name):
        """The address of the worker `name` while the scheduler knows it."""
        for address, info in self.client.scheduler_info()["workers"].items():
            if info.get("name") == name:
                return address
        return None

    def close(self):
        if self.client is not None:
            self.client.close(timeout=10)
            self.client = None
        for p in self.processes:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in self.processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        self.processes = []
        self.dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
