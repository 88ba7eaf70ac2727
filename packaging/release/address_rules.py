"""Every address a release publishes, judged by the rule installed copies
apply to it (through the launcher's own code), before anything is built."""
from tools import Failure, address_refusals

PLAIN_HTTPS = "an https:// address without user, query or fragment"
MIRROR = ("an https address with a host name and a one-segment path, and no port, user, query or fragment "
          "(like https://mirror.example.com/open)")


def refuse_any(option, kind, addresses, shape):
    refused = address_refusals(kind, addresses)
    if refused:
        raise Failure(f"{option} must be {shape}, which installed copies take, not '{refused[0]}'")


def check_lists(gateway_mirrors, feed_mirrors):
    refuse_any("--gateway-mirror", "mirror", gateway_mirrors, MIRROR)
    refuse_any("--feed-mirror", "https", feed_mirrors, PLAIN_HTTPS)


def check_addresses(values, allow_placeholder, placeholder):
    gateway = values["gateway"]
    if gateway == placeholder and not allow_placeholder:
        raise Failure(f"the gateway address is the placeholder {placeholder}; pass the site's own with --gateway URL "
                      "(or --allow-placeholder for a test release)")
    refuse_any("--gateway", "https", [gateway], PLAIN_HTTPS)
    if values["update-feed"]:
        refuse_any("--update-feed", "https", [values["update-feed"]], PLAIN_HTTPS)
    check_lists(values["gateway-mirror"], values["feed-mirror"])
    refuse_any("--list-resolver", "https", values["list-resolver"], PLAIN_HTTPS)
