"""Builds a settled release: both launchers with the site's values, the
installer, the zip, the Debian package, the feed and the apt repository, all
into a staging folder first; then everything goes into the release folder at
once, with the record, so that a failed build leaves the folder as it was."""
import fcntl
import os
import shutil
import subprocess

import record as records
from feed import MAKE_APT_REPO, write_feed
from tools import quietly, run


def clean(folder):
    """Empties a build folder, but for the lock its run holds there."""
    for name in os.listdir(folder):
        if name == ".release-lock":
            continue
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)


def commit_time(root):
    result = subprocess.run(["git", "-C", root, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    return result.stdout.strip() or "0"


def build_release(root, plan, defaults, out, build, keep_build, layers, update_key_file, copyright_file, pfx,
                  password_file, timestamp_url, previous):
    values = plan.values
    version = values["version"]
    run([os.path.join(root, "scripts", "setup")])
    status = subprocess.run(["git", "-C", root, "status", "--porcelain"], capture_output=True, text=True).stdout
    if status:
        print("release: note: the tree has uncommitted changes; the release is built from them", flush=True)
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8")
    if env.get("GNUPGHOME"):  # the apt repository is signed from inside its folder
        env["GNUPGHOME"] = os.path.abspath(env["GNUPGHOME"])
    # Every timestamp in the release is the commit's, so that the same inputs give the same bytes.
    env.setdefault("SOURCE_DATE_EPOCH", commit_time(root))
    if pfx:
        env.update(KESTRIMORA_SIGN_PFX=pfx, KESTRIMORA_SIGN_PASSWORD_FILE=password_file or "",
                   KESTRIMORA_SIGN_TIMESTAMP_URL=timestamp_url or "")
    os.umask(0o022)
    if not keep_build:
        clean(build)
    stage = os.path.join(build, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    staged = os.path.join(stage, "out")
    os.makedirs(staged)
    log = os.path.join(build, "step.log")
    site = ["-DCMAKE_BUILD_TYPE=Release", "-DKESTRIMORA_BUILD_TESTS=OFF", f"-DKESTRIMORA_GATEWAY_URL={values['gateway']}",
            f"-DKESTRIMORA_GATEWAY_MIRRORS={';'.join(values['gateway-mirror'])}",
            f"-DKESTRIMORA_PROBE_ENDPOINTS={values['probes']}", f"-DKESTRIMORA_VERSION={version}",
            f"-DKESTRIMORA_PUBLISHER={values['publisher']}", f"-DKESTRIMORA_UPDATE_FEED={values['update-feed'] or ''}",
            f"-DKESTRIMORA_UPDATE_KEY={plan.built_in_key or ''}",
            f"-DKESTRIMORA_LIST_RESOLVERS={';'.join(values['list-resolver'])}",
            f"-DKESTRIMORA_LIST_NAME={values['list-name'] or ''}",
            # Never a kept build's own: a release takes no site host on this machine.
            "-DKESTRIMORA_LOOPBACK_SITE_HOSTS="]

    print(f"release: building kestrimora {version} for Windows and Linux", flush=True)
    if layers:
        # Releases built beside each other from one build's layers bring it up to date one at a time.
        with open(os.path.join(layers, "release-layers.lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            quietly(log, ["cmake", "--build", layers, "--target", "kestrimora_launcher"], env=env)
    quietly(log, ["cmake", "-S", root, "-B", f"{build}/windows", "-G", "Ninja", "--toolchain",
                  f"{root}/cmake/mingw-w64.cmake", *site, f"-DKESTRIMORA_LAYERS_FROM={layers or ''}"], env=env)
    quietly(log, ["cmake", "--build", f"{build}/windows", "--target", "kestrimora"], env=env)
    quietly(log, ["cmake", "-S", root, "-B", f"{build}/linux", "-G", "Ninja", *site], env=env)
    quietly(log, ["cmake", "--build", f"{build}/linux", "--target", "kestrimora"], env=env)

    name = f"kestrimora-{version}"
    setup, zip_name, deb = f"{name}-setup.exe", f"{name}-windows-x64.zip", f"kestrimora_{version}_amd64.deb"
    epoch = int(env["SOURCE_DATE_EPOCH"])

    # The portable executable and its read-me.
    portable = os.path.join(stage, "windows")
    os.makedirs(portable)
    for source in (f"{build}/windows/kestrimora.exe", f"{root}/packaging/windows/README.txt"):
        shutil.copyfile(source, os.path.join(portable, os.path.basename(source)))
    if pfx:
        quietly(log, [f"{root}/packaging/sign-file", f"{portable}/kestrimora.exe"], env=env)
    for entry in os.listdir(portable):
        os.utime(os.path.join(portable, entry), (epoch, epoch))
    quietly(log, ["zip", "-X", "-q", f"{staged}/{zip_name}", "kestrimora.exe", "README.txt"], cwd=portable, env=env)

    # The installer (waiting for the launcher by the mutex it holds); it signs
    # its uninstaller and itself when a certificate is given.
    nsis = ["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DVERSION={version}", f"-DPUBLISHER={values['publisher']}",
            f"-DCOPYRIGHT_YEAR={defaults['COPYRIGHT_YEAR']}", f"-DPROGRAM={portable}/kestrimora.exe",
            f"-DOUTFILE={staged}/{setup}", f"-DINSTANCE_MUTEX={defaults['INSTANCE_MUTEX']}"]
    if pfx:
        nsis.append(f"-DSIGN_COMMAND={root}/packaging/sign-file")
    quietly(log, [*nsis, f"{root}/packaging/windows/installer.nsi"], env=env)

    if not copyright_file:
        copyright_file = os.path.join(stage, "copyright")
        with open(copyright_file, "w") as out_file:
            out_file.write(f"Kestrimora\nCopyright (C) {defaults['COPYRIGHT_YEAR']} {values['publisher']}\n\n"
                           "All rights reserved.\n")
    quietly(log, [f"{root}/packaging/linux/make-deb", f"{build}/linux/kestrimora", version,
                  f"{values['publisher']} <{values['publisher-email']}>", copyright_file, f"{stage}/deb",
                  f"{staged}/{deb}"], env=env)
    if values["apt-key"]:
        quietly(log, [MAKE_APT_REPO, f"{staged}/{deb}", values["apt-key"], values["publisher"], f"{staged}/apt",
                      values["apt-valid-days"]], env=env)

    # The feed: the manifest, its signature and the installer.
    if values["update-feed"]:
        previous_serial = int((previous or {}).get("serial", 0))
        values["serial"] = str(write_feed(f"{staged}/update", plan, f"{staged}/{setup}", update_key_file,
                                          previous_serial))
    elif previous and previous.get("serial"):
        values["serial"] = previous["serial"]
    sums = subprocess.run(["sha256sum", setup, zip_name, deb], cwd=staged, capture_output=True, text=True, check=True)
    with open(f"{staged}/SHA256SUMS", "w") as out_file:
        out_file.write(sums.stdout)

    publish(out, staged, [setup, zip_name, deb, "SHA256SUMS"])
    records.write(out, records.Record({name: value for name, value in values.items() if value is not None}))
    print("release: signed with " + pfx if pfx else "release: unsigned (no --sign-pfx given)")
    print(f"release: wrote {out}/{{{setup},{zip_name},{deb},SHA256SUMS}} and {records.NAME}")
    if values["update-feed"]:
        print(f"release: wrote {out}/update/ for the feed {values['update-feed']}")
        if plan.built_in_key != plan.signing_key:
            print(f"release: this version carries the new update key {plan.built_in_key}; its manifest is signed "
                  "with the key installed copies carry, and later releases and re-signings use the new key")
    if values["apt-key"]:
        print(f"release: wrote {out}/apt/, signed with {values['apt-key']}")


def publish(out, staged, files):
    """Moves the staged release into the folder: an earlier release's files go
    (so that SHA256SUMS lists what the folder holds), the feed and apt folders
    are replaced whole."""
    keep = set(files)
    for entry in sorted(os.listdir(out)):
        earlier = (entry.startswith("kestrimora-") and entry.endswith(("-setup.exe", "-windows-x64.zip"))) or (
            entry.startswith("kestrimora_") and entry.endswith("_amd64.deb"))
        if earlier and entry not in keep:
            os.unlink(os.path.join(out, entry))
            print(f"release: removed {out}/{entry}, an earlier release's")
    for entry in files:
        os.replace(os.path.join(staged, entry), os.path.join(out, entry))
    for folder in ("update", "apt"):
        target = os.path.join(out, folder)
        shutil.rmtree(target, ignore_errors=True)
        if os.path.isdir(os.path.join(staged, folder)):
            os.replace(os.path.join(staged, folder), target)
