"""What the release's steps share: running programs, and the launcher's own
address rule (through kestrimora-release-check)."""
import functools
import sys
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Failure(Exception):
    pass


def run(command, capture=False, **options):
    """Runs a command; Failure with its output when it fails."""
    result = subprocess.run(command, capture_output=capture, text=True, **options)
    if result.returncode != 0:
        detail = (result.stderr or result.stdout or "").strip() if capture else ""
        raise Failure(f"failed: {' '.join(command)}" + (f": {detail}" if detail else ""))
    return result.stdout if capture else None


def quietly(log, command, **options):
    """Runs a step whose output is shown only when it fails."""
    with open(log, "w") as out:
        result = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, **options)
    if result.returncode != 0:
        with open(log) as out:
            print(out.read(), end="", file=sys.stderr)
        raise Failure(f"failed: {' '.join(command)}")


@functools.lru_cache(maxsize=1)
def release_check():
    return run([os.path.join(ROOT, "scripts", "release-check-tool")], capture=True).strip()


def address_refusals(kind, addresses):
    """The addresses that installed copies would refuse as KIND ("mirror",
    "https" or "site"), judged by the launcher's own rule."""
    if not addresses:
        return []
    result = subprocess.run([release_check(), "address", kind, *addresses], capture_output=True, text=True)
    if result.returncode not in (0, 1):
        raise Failure(f"kestrimora-release-check failed: {result.stderr.strip()}")
    return result.stdout.splitlines()


def verify_manifest(public_key, manifest, signature):
    """The manifest's fields as an installed copy holding `public_key` reads
    them; Failure saying why such a copy refuses it."""
    result = subprocess.run([release_check(), "manifest", public_key, manifest, signature],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(result.stderr.strip() or "kestrimora-release-check failed")
    return result.stdout


def verify_list_record(public_key, name, path):
    """Failure saying why an installed copy holding `public_key` would ignore
    the list record in `path` (one character-string per line)."""
    result = subprocess.run([release_check(), "list-record", public_key, name, path], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(result.stderr.strip() or "kestrimora-release-check failed")
    return result.stdout
