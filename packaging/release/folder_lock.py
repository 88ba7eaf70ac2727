"""A release folder (and a build folder) belongs to one run at a time: two
releases into one folder would mix their files. The lock is an open file
description's flock on ".release-lock" inside the folder, which the system
lets go when the run ends however it ends; the file names who holds it."""
import fcntl
import os
import time

NAME = ".release-lock"


class FolderBusy(Exception):
    pass


def hold(folder, command):
    """Holds `folder` for this process; FolderBusy naming the holder when
    another run has it. The returned descriptor must stay open."""
    path = os.path.join(folder, NAME)
    fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        holder = os.pread(fd, 4096, 0).decode("utf-8", "replace").strip() or "a run that has not said who it is"
        os.close(fd)
        raise FolderBusy(f"{folder} is in use by another run: {holder}")
    started = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    os.ftruncate(fd, 0)
    os.pwrite(fd, f"pid {os.getpid()}, started {started}: {command}\n".encode(), 0)
    return fd


def describe(argv):
    """The command line as the lock names it: the program and its options."""
    return " ".join([os.path.basename(argv[0])] + argv[1:])
