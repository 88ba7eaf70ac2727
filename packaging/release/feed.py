"""The signed things a release publishes: the update feed's manifest (signed
with the key installed copies carry, and verified with it as they verify it)
and the apt repository's Release (signed with the one key its users hold)."""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

import folder_lock
import record as records
from address_rules import check_lists
from continuity import carried_list
from tools import ROOT, Failure, run, verify_list_record, verify_manifest

SIGN_MANIFEST = os.path.join(ROOT, "packaging", "sign-update-manifest")
MAKE_APT_REPO = os.path.join(ROOT, "packaging", "linux", "make-apt-repo")


def public_key_of(option, key_file):
    """The public half of an update key, as the launcher holds it."""
    result = subprocess.run([SIGN_MANIFEST, "--public", key_file], capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.strip():
        raise Failure(f"{option} {key_file} is not an EC P-256 private key in PEM (see docs/owner-guide.md)")
    return result.stdout.strip()


def apt_fingerprint(key):
    """The one fingerprint of the secret key that KEY names in the gpg keyring."""
    if not shutil.which("gpg"):
        run([os.path.join(ROOT, "scripts", "setup")])
    result = subprocess.run(["gpg", "--batch", "--with-colons", "--list-secret-keys", "--", key],
                            capture_output=True, text=True)
    fingerprints, primary = [], False
    for line in result.stdout.splitlines():
        kind = line.split(":", 1)[0]
        if kind in ("sec", "ssb"):
            primary = kind == "sec"
        elif kind == "fpr" and primary:
            fingerprints.append(line.split(":")[9])
            primary = False
    if not fingerprints:
        raise Failure(f"--apt-key {key}: no such secret key in the gpg keyring "
                      f"({os.environ.get('GNUPGHOME', '~/.gnupg')})")
    if len(fingerprints) > 1:
        raise Failure(f"--apt-key {key} is ambiguous: it names the keys {', '.join(fingerprints)}; "
                      "give the fingerprint of the one that signs")
    return fingerprints[0]


def manifest_bytes(fields):
    return (json.dumps(fields, separators=(",", ":"), ensure_ascii=False) + "\n").encode()


def stamp(fields, previous_serial, expiry_days):
    """Sets the serial (the signing time, always above the previous one, so
    that every later manifest supersedes it) and the expiry. A clock behind
    the previous serial would sign what launchers refuse, and is refused."""
    now = int(time.time())
    if now < previous_serial:
        raise Failure(f"this machine's clock ({time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(now))}) is behind "
                      f"the feed's last serial {previous_serial} "
                      f"({time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(previous_serial))}); launchers would "
                      "refuse what it signs: set the clock right")
    serial = max(now, previous_serial + 1)
    fields["serial"] = serial
    fields["expires"] = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(serial + int(expiry_days) * 86400))
    return fields


def sign(key_file, carried_key, fields, folder):
    """Writes update.json and update.json.sig into `folder`, signed with
    key_file and verified as a copy that carries `carried_key` verifies it."""
    manifest = os.path.join(folder, "update.json")
    with open(manifest + ".new", "wb") as out:
        out.write(manifest_bytes(fields))
    run([SIGN_MANIFEST, key_file, manifest + ".new", manifest + ".sig.new"])
    try:
        verify_manifest(carried_key, manifest + ".new", manifest + ".sig.new")
    except Failure as refused:
        raise Failure(f"installed copies would refuse the signed manifest: {refused}")
    os.replace(manifest + ".sig.new", manifest + ".sig")
    os.replace(manifest + ".new", manifest)
    # The public key the current manifest's readers carry, beside it.
    with open(os.path.join(folder, "update.pub"), "w") as out:
        out.write(carried_key + "\n")


def write_feed(folder, plan, installer, key_file, previous_serial):
    """The feed of a release: the installer, and its manifest, signed."""
    os.makedirs(folder)
    name = os.path.basename(installer)
    shutil.copyfile(installer, os.path.join(folder, name))
    with open(installer, "rb") as source:
        digest = hashlib.sha256(source.read()).hexdigest()
    values = plan.values
    fields = {"product": "Kestrimora", "feed": values["update-feed"], "version": values["version"], "serial": 0,
              "expires": "", "installer": name, "size": os.path.getsize(installer), "sha256": digest,
              # Both lists, empty ones too: a manifest's list replaces what installed copies stored.
              "gateways": values["gateway-mirror"], "feeds": values["feed-mirror"]}
    stamp(fields, previous_serial, values["update-expiry-days"])
    sign(key_file, plan.signing_key, fields, folder)
    return fields["serial"]


def release_folder_of(feed_folder):
    """The release folder whose record speaks for a feed folder, if any."""
    parent = os.path.dirname(feed_folder.rstrip("/"))
    return parent if os.path.exists(records.path_of(parent)) else None


def resign_update(folder, key_file, args):
    """Signs the feed's manifest again with a new serial and a fresh expiry;
    the given lists replace its own. Only the key its readers carry may sign."""
    manifest = os.path.join(folder, "update.json")
    if not os.path.isfile(manifest):
        raise Failure(f"--resign-update: {manifest} is not a manifest that a release wrote")
    release_folder = release_folder_of(folder)
    held = folder_lock.hold(release_folder or folder, folder_lock.describe(sys.argv))
    record = records.read(release_folder) if release_folder else None
    try:
        fields = json.loads(records.read_bounded(manifest))
        if not isinstance(fields, dict) or fields.get("product") != "Kestrimora" or "serial" not in fields:
            raise ValueError
    except (records.RecordError, ValueError):
        raise Failure(f"--resign-update: {manifest} is not a manifest that a release wrote")
    given = public_key_of("--update-key", key_file)
    if record and record.get("update-signing-key"):
        carried, where = record["update-signing-key"], records.path_of(release_folder)
    else:
        public = records.read_bounded(os.path.join(folder, "update.pub"), 1024)
        carried, where = (public.decode("ascii", "replace").strip() if public else None), "update.pub"
    if carried and given != carried:
        raise Failure(f"--update-key {key_file} is not the key the feed's readers carry: they hold {carried} "
                      f"({where}), and this key's public half is {given}")
    try:
        verify_manifest(given, manifest, manifest + ".sig")
    except Failure:
        raise Failure(f"--update-key {key_file} did not sign {manifest}: its current signature does not verify "
                      f"with this key's public half {given}; re-sign with the key the released launchers carry")
    for name, option, given_list, drop in (("gateways", "gateway-mirror", args.gateway_mirror,
                                            args.drop_gateway_mirrors),
                                           ("feeds", "feed-mirror", args.feed_mirror, args.drop_feed_mirrors)):
        # A manifest without a list keeps having none: an empty one would empty installed copies' list.
        if drop or given_list or name in fields:
            fields[name] = carried_list(option, given_list, drop, fields.get(name, []))
    check_lists(fields.get("gateways", []), fields.get("feeds", []))
    previous = max(int(fields["serial"]), int(record.get("serial", 0)) if record else 0)
    expiry_days = args.update_expiry_days or (record or {}).get("update-expiry-days", "30")
    stamp(fields, previous, expiry_days)
    sign(key_file, given, fields, folder)
    if record is not None:
        record["serial"] = str(fields["serial"])
        record["gateway-mirror"] = list(fields.get("gateways", []))
        record["feed-mirror"] = list(fields.get("feeds", []))
        records.write(release_folder, record)
    print(f"release: re-signed {manifest}; current until {fields['expires']}")
    os.close(held)


def resign_apt(folder, key, valid_days):
    """Signs an apt repository's Release again, with the one key its users hold."""
    if not (os.path.isfile(os.path.join(folder, "Release")) and os.path.isfile(os.path.join(folder, "Packages"))):
        raise Failure(f"--resign-apt: {folder} is not an apt repository that a release wrote")
    release_folder = release_folder_of(folder)
    record = records.read(release_folder) if release_folder else None
    held = folder_lock.hold(release_folder or folder, folder_lock.describe(sys.argv))
    recorded = record.get("apt-key") if record else None
    if not key and not recorded:
        raise Failure("--resign-apt needs --apt-key KEY")
    fingerprint = apt_fingerprint(key or recorded)
    if recorded and fingerprint != recorded:
        raise Failure(f"--apt-key {key} is {fingerprint}, which did not sign {folder}: its users hold {recorded} "
                      f"({records.path_of(release_folder)})")
    signer = records.apt_signer(folder)
    if signer != fingerprint:
        raise Failure(f"--apt-key {key or recorded} did not sign {folder}: its Release is signed by "
                      f"{signer or 'nobody known'} (which users hold), not by {fingerprint}")
    days = valid_days or (record.get("apt-valid-days") if record else None) or "30"
    run([MAKE_APT_REPO, "--release", fingerprint, folder, days])
    print(f"release: re-signed {folder}/Release; valid for {days} days")
    os.close(held)


LIST_RECORD = "list-record.txt"
LIST_PREFIX = "kestrimora-list="
SIGNATURE_SIZE = 64


def serial_of_record(path):
    """The serial of the list record written at `path` before; 0 when there is none."""
    lines = records.read_bounded(path)
    if lines is None:
        return 0
    text = "".join(lines.decode("ascii", "replace").split())
    try:
        signed = base64.b64decode(text[len(LIST_PREFIX):], validate=True)[SIGNATURE_SIZE:]
        return int(json.loads(signed)["serial"])
    except (ValueError, KeyError, TypeError):
        raise Failure(f"--list-record: {path} is not a list record that a release wrote")


def write_list_record(folder, key_file, args):
    """Writes the signed list as the character-strings of a TXT record, one per
    line (each at most 255 bytes), with a serial above the last one written
    there, and judges it as installed copies will."""
    os.makedirs(folder, exist_ok=True)
    held = folder_lock.hold(folder, folder_lock.describe(sys.argv))
    record = records.read(folder) or {}
    name = args.list_name or record.get("list-name")
    if not name:
        raise Failure("--list-record needs --list-name NAME, the DNS name the record is published under")
    carried = public_key_of("--update-key", key_file)
    if record.get("update-key") and record["update-key"] != carried:
        raise Failure(f"--update-key {key_file} is not the key installed copies carry: they hold "
                      f"{record['update-key']} ({records.path_of(folder)})")
    check_lists(args.gateway_mirror, args.feed_mirror)
    path = os.path.join(folder, LIST_RECORD)
    fields = {"list": name.rstrip("."), "serial": 0, "expires": "", "gateways": args.gateway_mirror,
              "feeds": args.feed_mirror}
    stamp(fields, serial_of_record(path), args.update_expiry_days or record.get("update-expiry-days", "30"))
    signed = manifest_bytes(fields)
    with open(path + ".json.new", "wb") as out:
        out.write(signed)
    try:
        run([SIGN_MANIFEST, key_file, path + ".json.new", path + ".sig.new"])
        with open(path + ".sig.new", "rb") as source:
            signature = source.read()
    finally:
        for leftover in (path + ".json.new", path + ".sig.new"):
            if os.path.exists(leftover):
                os.unlink(leftover)
    text = LIST_PREFIX + base64.b64encode(signature + signed).decode("ascii")
    strings = [text[i:i + 255] for i in range(0, len(text), 255)]
    with open(path + ".new", "w") as out:
        out.write("\n".join(strings) + "\n")
    try:
        verify_list_record(carried, fields["list"], path + ".new")
    except Failure as refused:
        os.unlink(path + ".new")
        raise Failure(f"installed copies would ignore the list record: {refused}")
    os.replace(path + ".new", path)
    print(f"release: wrote {path}: {len(strings)} strings, current until {fields['expires']}; publish them, in "
          f"this order, as one TXT record of {fields['list']} (see docs/owner-guide.md)")
    os.close(held)
