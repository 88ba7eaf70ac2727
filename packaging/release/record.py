"""The release record: what a release folder has published, kept beside it.

Every later release into the folder reads it and carries each value forward
unless an option changes it, so that the next version keeps the gateway, the
mirrors, the feed and the keys that installed copies rely on. It is plain
text, one "name = value" line each (a list repeats its name), for the site
owner to read and keep under version control. It holds public values only:
addresses, public keys, fingerprints, versions; never a private key.
"""
import json
import os
import re
import stat
import subprocess

NAME = "release-record.txt"
LIMIT = 64 * 1024

# name: (is a list, what the line means), in the order the file is written.
FIELDS = {
    "version": (False, "the last version released from this folder"),
    "serial": (False, "the serial of the last update manifest signed for it"),
    "gateway": (False, "the gateway address built in"),
    "probes": (False, "the four connectivity probe endpoints built in"),
    "gateway-mirror": (True, "a gateway mirror, built in and in the signed list"),
    "update-feed": (False, "the feed installed copies read (update.json's address)"),
    "feed-mirror": (True, "a further address serving the same feed"),
    "update-expiry-days": (False, "how long a signed manifest stays current"),
    "list-resolver": (True, "a DNS-over-HTTPS resolver asked for the signed list's TXT record"),
    "list-name": (False, "the DNS name of the signed list's TXT record"),
    "publisher": (False, "the publisher's name"),
    "publisher-email": (False, "the publisher's e-mail address"),
    "apt-key": (False, "the fingerprint of the gpg key that signs the apt repository"),
    "apt-valid-days": (False, "how long apt takes a signed Release"),
    "update-key": (False, "the public update key built into the last version"),
    "update-signing-key": (False, "the public key that verifies the current manifest"),
    "update-key-history": (True, "VERSION KEY: the first version that carried each update key"),
}


class RecordError(Exception):
    pass


class Record(dict):
    """Single values as strings, lists as lists of strings."""

    def list(self, name):
        return list(self.get(name, []))


def path_of(folder):
    return os.path.join(folder, NAME)


def read_bounded(path, limit=LIMIT):
    """A regular file's bytes, at most `limit`, without following a link or
    waiting on a FIFO; None when there is no such file."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except FileNotFoundError:
        return None
    except OSError as error:
        raise RecordError(f"cannot open {path}: {error.strerror}")
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise RecordError(f"{path} is not a regular file")
        data = os.read(fd, limit + 1)
        if len(data) > limit:
            raise RecordError(f"{path} is larger than {limit} bytes")
        return data
    finally:
        os.close(fd)


def parse(text, where=NAME):
    record = Record()
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, equals, value = (part.strip() for part in line.partition("="))
        if not equals or name not in FIELDS:
            raise RecordError(f"{where}:{number}: not a line of the record: {line!r}")
        if FIELDS[name][0]:
            record.setdefault(name, []).append(value)
        elif name in record:
            raise RecordError(f"{where}:{number}: {name} is given twice")
        else:
            record[name] = value
    return record


def read(folder):
    """The folder's record; None when it has none."""
    data = read_bounded(path_of(folder))
    if data is None:
        return None
    try:
        return parse(data.decode("utf-8"), path_of(folder))
    except UnicodeDecodeError:
        raise RecordError(f"{path_of(folder)} is not UTF-8 text")


def text_of(record):
    lines = [
        "# What has been published from this release folder. scripts/release reads it",
        "# and carries every value forward unless an option changes it; it holds",
        "# public values only. Keep it with the folder (and under version control).",
    ]
    for name, (is_list, meaning) in FIELDS.items():
        values = record.get(name)
        if values is None or (not is_list and values == ""):
            continue
        lines.append(f"# {meaning}")
        for value in values if is_list else [values]:
            lines.append(f"{name} = {value}")
    return "\n".join(lines) + "\n"


def write(folder, record):
    """Replaces the record through a sibling and a rename, never following a
    link planted at either name."""
    target = path_of(folder)
    temporary = target + ".tmp"
    try:
        os.unlink(temporary)
    except FileNotFoundError:
        pass
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
    with os.fdopen(fd, "w", encoding="utf-8") as out:
        out.write(text_of(record))
    os.replace(temporary, target)


def bootstrap(folder, fingerprint_of_signer):
    """What an earlier release folder without a record shows of its own: the
    version of its installer, its feed (address, lists, serial, key) and the key
    that signed its apt repository. None when it holds no release."""
    record = Record()
    for name in sorted(os.listdir(folder)):
        found = re.fullmatch(r"kestrimora-(\d+\.\d+\.\d+)-setup\.exe", name)
        if found:
            record["version"] = found.group(1)
    feed = os.path.join(folder, "update")
    manifest = read_bounded(os.path.join(feed, "update.json"))
    public = read_bounded(os.path.join(feed, "update.pub"), 1024)
    if manifest is not None:
        try:
            fields = json.loads(manifest)
            record["update-feed"] = str(fields["feed"])
            record["serial"] = str(int(fields["serial"]))
            record["gateway-mirror"] = [str(address) for address in fields.get("gateways", [])]
            record["feed-mirror"] = [str(address) for address in fields.get("feeds", [])]
        except (ValueError, KeyError, TypeError, AttributeError):
            raise RecordError(f"{feed}/update.json is not a manifest that a release wrote")
    if public is not None:
        key = public.decode("ascii", "replace").strip()
        record["update-key"] = record["update-signing-key"] = key
        if "version" in record:
            record["update-key-history"] = [f"{record['version']} {key}"]
    apt = os.path.join(folder, "apt")
    if os.path.isfile(os.path.join(apt, "Release.gpg")):
        fingerprint = fingerprint_of_signer(apt)
        if fingerprint:
            record["apt-key"] = fingerprint
    return record or None


def apt_signer(apt_folder):
    """The fingerprint of the key that signed an apt repository's Release, when
    the keyring knows it; None otherwise."""
    result = subprocess.run(
        ["gpg", "--batch", "--status-fd", "1", "--verify", "Release.gpg", "Release"],
        cwd=apt_folder, capture_output=True, text=True)
    for line in result.stdout.splitlines():
        parts = line.split()
        if len(parts) > 2 and parts[1] == "VALIDSIG":
            return parts[-1]  # the primary key's fingerprint
    return None
