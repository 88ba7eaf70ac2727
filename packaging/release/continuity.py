"""What the next release from a folder builds in, from its record and the
options given: every value carried forward unless an option changes it, and
refused, before anything is built, whatever would leave installed copies
behind (a key they do not carry, another feed, another apt key, a version not
above the last). Dropping the feed, the apt repository or a list is an
explicit option, and says what it does to installed copies."""
from dataclasses import dataclass, field

from record import Record


class Refusal(Exception):
    pass


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


@dataclass
class Given:
    """The options of a release, as given (None: not given)."""
    gateway: str = None
    probes: str = None
    version: str = None
    publisher: str = None
    publisher_email: str = None
    update_feed: str = None
    update_key: str = None  # the public half of --update-key
    new_update_key: str = None  # the public half of --new-update-key
    gateway_mirrors: list = field(default_factory=list)
    feed_mirrors: list = field(default_factory=list)
    list_resolvers: list = field(default_factory=list)
    list_name: str = None
    apt_key: str = None  # the fingerprint --apt-key resolved to
    update_expiry_days: str = None
    apt_valid_days: str = None
    drop_update_feed: bool = False
    drop_apt: bool = False
    drop_gateway_mirrors: bool = False
    drop_feed_mirrors: bool = False
    drop_list_resolvers: bool = False


@dataclass
class Plan:
    values: dict  # the record's fields for this release (serial set when signed)
    built_in_key: str = None  # built into this version
    signing_key: str = None  # signs its manifest: the key installed copies carry
    notes: list = field(default_factory=list)  # what a drop does to installed copies


def carried_list(option, given, drop, recorded):
    if drop and given:
        raise Refusal(f"--drop-{option}s and --{option} together: give one or the other")
    if drop:
        return []
    return list(given) if given else recorded


def plan(record, given, defaults, folder):
    """The release's values; Refusal when it would strand installed copies."""
    record = record if record is not None else Record()
    if defaults.get("LOOPBACK_SITE_HOSTS"):
        raise Refusal(f"KESTRIMORA_LOOPBACK_SITE_HOSTS names '{defaults['LOOPBACK_SITE_HOSTS']}' (cmake/defaults.cmake): "
                      "a release takes no site host that may lead to the user's own machine; leave it empty")
    list_of = record.list
    values = {}
    for name, option, default in [
        ("gateway", given.gateway, defaults["GATEWAY_URL"]),
        ("probes", given.probes, defaults["PROBE_ENDPOINTS"]),
        ("publisher", given.publisher, defaults["PUBLISHER"]),
        ("publisher-email", given.publisher_email, defaults["PUBLISHER_EMAIL"]),
        ("list-name", given.list_name, None),
        ("update-expiry-days", given.update_expiry_days, "30"),
        ("apt-valid-days", given.apt_valid_days, "30"),
    ]:
        values[name] = option if option is not None else record.get(name, default)

    version = given.version or defaults["VERSION"]
    last = record.get("version")
    if last and version_tuple(version) <= version_tuple(last):
        raise Refusal(f"version {version} is not above {last}, the last released from {folder}: installed copies "
                      "take only a newer version (give --version)")
    values["version"] = version

    values["gateway-mirror"] = carried_list("gateway-mirror", given.gateway_mirrors, given.drop_gateway_mirrors,
                                            list_of("gateway-mirror"))
    values["feed-mirror"] = carried_list("feed-mirror", given.feed_mirrors, given.drop_feed_mirrors,
                                         list_of("feed-mirror"))
    values["list-resolver"] = carried_list("list-resolver", given.list_resolvers, given.drop_list_resolvers,
                                          list_of("list-resolver"))
    if values["list-resolver"] and not values["list-name"]:
        raise Refusal("--list-resolver needs --list-name NAME, the DNS name of the signed list's TXT record")
    notes = []
    if given.drop_list_resolvers and list_of("list-resolver"):
        notes.append("--drop-list-resolvers: this version asks no resolver for the signed list; copies that install "
                     "it learn new mirrors only from the feed")
    if given.drop_gateway_mirrors and list_of("gateway-mirror"):
        notes.append("--drop-gateway-mirrors: this version has no gateway mirrors, and its signed list empties the "
                     "stored list of installed copies: where the gateway is blocked, they reach the site no more")
    if given.drop_feed_mirrors and list_of("feed-mirror"):
        notes.append("--drop-feed-mirrors: installed copies ask the built-in feed alone from now on")

    recorded_feed = record.get("update-feed")
    if given.drop_update_feed:
        if given.update_feed:
            raise Refusal("--drop-update-feed and --update-feed together: give one or the other")
        feed = None
        if recorded_feed:
            notes.append(f"--drop-update-feed: this version asks no feed; copies that install it never update "
                         f"themselves again (copies of earlier versions still read {recorded_feed})")
    elif given.update_feed:
        if recorded_feed and given.update_feed != recorded_feed:
            raise Refusal(f"--update-feed {given.update_feed} is not the feed installed copies read "
                          f"({recorded_feed}, {folder}/release-record.txt): they would never see this release. "
                          "To serve the feed from another address too, add that as --feed-mirror")
        feed = given.update_feed
    else:
        feed = recorded_feed
    values["update-feed"] = feed

    plan_ = Plan(values=values, notes=notes)
    recorded_key = record.get("update-key")
    resolvers = values["list-resolver"]
    if feed or resolvers:
        if not given.update_key:
            if not feed:
                raise Refusal("--update-key FILE is needed: the list record that --list-resolver asks for is signed "
                              "with it, and installed copies verify it with its public half")
            raise Refusal(f"--update-key FILE is needed: releases from {folder} publish the feed {feed}, which "
                          "installed copies read (or --drop-update-feed, which leaves every copy of this version "
                          "without updates)")
        if recorded_key and given.update_key != recorded_key:
            raise Refusal(f"--update-key is not the key installed copies carry: they hold {recorded_key} "
                          f"({folder}/release-record.txt), and this key's public half is {given.update_key}. "
                          "Sign with the key they carry; to move to a new key, give it as --new-update-key")
        if given.new_update_key == given.update_key:
            raise Refusal("--new-update-key is the key installed copies already carry: give a new one")
        plan_.signing_key = given.update_key
        plan_.built_in_key = given.new_update_key or given.update_key
        values["update-key"] = plan_.built_in_key
        values["update-signing-key"] = plan_.signing_key
        history = list_of("update-key-history")
        if not history or history[-1].split(" ", 1)[-1] != plan_.built_in_key:
            history.append(f"{version} {plan_.built_in_key}")
        values["update-key-history"] = history
    elif given.update_key or given.new_update_key:
        raise Refusal("--update-key needs --update-feed URL, the https address of the feed's update.json "
                      "(or --list-resolver URL, whose list record it signs)")
    else:
        values["update-key-history"] = list_of("update-key-history")

    recorded_apt = record.get("apt-key")
    if given.drop_apt:
        if given.apt_key:
            raise Refusal("--drop-apt and --apt-key together: give one or the other")
        values["apt-key"] = None
        if recorded_apt:
            notes.append("--drop-apt: no apt repository is written; installed Debian packages get no update "
                         "of this version")
    elif given.apt_key and recorded_apt and given.apt_key != recorded_apt:
        raise Refusal(f"--apt-key is the key {given.apt_key}, but the apt repository of {folder} is signed with "
                      f"{recorded_apt}, which its users hold: apt would refuse every update")
    else:
        values["apt-key"] = given.apt_key or recorded_apt
    return plan_
