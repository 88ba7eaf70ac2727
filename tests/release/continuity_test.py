"""The next release's values from a folder's record: each carried forward
unless an option changes it, and a table of what is refused because it would
strand installed copies."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "release"))

import continuity  # noqa: E402
import record as records  # noqa: E402

DEFAULTS = {"GATEWAY_URL": "https://gateway.example/open", "PROBE_ENDPOINTS": "a:1;b:2;c:3;d:4",
            "PUBLISHER": "Kestrimora", "PUBLISHER_EMAIL": "r@example.org", "VERSION": "1.0.0"}
KEY_A, KEY_B = "AAAA", "BBBB"
PUBLISHED = records.parse("""
version = 1.0.1
serial = 1767225600
gateway = https://gw.example.com/open
probes = 1.1.1.1:443;8.8.8.8:443;a.example:443;b.example:443
gateway-mirror = https://m1.example.net/open
gateway-mirror = https://m2.example.org/go
update-feed = https://downloads.example.com/k/update.json
feed-mirror = https://feeds.example.org/k/update.json
publisher = Example Ltd
apt-key = 0123456789ABCDEF0123456789ABCDEF01234567
update-key = AAAA
update-signing-key = AAAA
update-key-history = 1.0.0 AAAA
""")


def plan(**given):
    return continuity.plan(PUBLISHED, continuity.Given(**given), DEFAULTS, "dist")


class CarriedForward(unittest.TestCase):
    def test_the_next_version_alone_keeps_every_value(self):
        values = plan(version="1.0.2", update_key=KEY_A).values
        for name in ("gateway", "probes", "update-feed", "publisher", "apt-key"):
            self.assertEqual(values[name], PUBLISHED[name], name)
        self.assertEqual(values["gateway-mirror"], PUBLISHED["gateway-mirror"])
        self.assertEqual(values["feed-mirror"], PUBLISHED["feed-mirror"])
        self.assertEqual(values["update-key-history"], ["1.0.0 AAAA"])

    def test_an_option_changes_its_value_and_a_drop_says_what_it_does(self):
        result = plan(version="1.0.2", update_key=KEY_A, gateway_mirrors=["https://m3.example/open"],
                      drop_feed_mirrors=True, publisher="Other Ltd")
        self.assertEqual(result.values["gateway-mirror"], ["https://m3.example/open"])
        self.assertEqual(result.values["feed-mirror"], [])
        self.assertEqual(result.values["publisher"], "Other Ltd")
        self.assertTrue(any("--drop-feed-mirrors" in note for note in result.notes))
        dropped = plan(version="1.0.2", drop_update_feed=True, drop_apt=True)
        self.assertIsNone(dropped.values["update-feed"])
        self.assertIsNone(dropped.values["apt-key"])
        self.assertTrue(any("never update" in note for note in dropped.notes))

    def test_rotation_builds_the_new_key_in_and_signs_with_the_carried_one(self):
        rotated = plan(version="1.1.0", update_key=KEY_A, new_update_key=KEY_B)
        self.assertEqual((rotated.built_in_key, rotated.signing_key), (KEY_B, KEY_A))
        self.assertEqual(rotated.values["update-key-history"], ["1.0.0 AAAA", "1.1.0 BBBB"])
        after = records.Record(PUBLISHED, **{name: value for name, value in rotated.values.items() if value})
        following = continuity.plan(after, continuity.Given(version="1.1.1", update_key=KEY_B), DEFAULTS, "dist")
        self.assertEqual((following.built_in_key, following.signing_key), (KEY_B, KEY_B))
        with self.assertRaisesRegex(continuity.Refusal, "not the key installed copies carry"):
            continuity.plan(after, continuity.Given(version="1.1.1", update_key=KEY_A), DEFAULTS, "dist")

    def test_the_list_resolvers_are_carried_and_their_key_built_in_without_a_feed(self):
        resolvers = ["https://dns.example/dns-query"]
        first = continuity.plan(None, continuity.Given(update_key=KEY_A, list_resolvers=resolvers,
                                                       list_name="_list.example.com"), DEFAULTS, "dist")
        self.assertEqual((first.built_in_key, first.values["list-resolver"], first.values["list-name"]),
                         (KEY_A, resolvers, "_list.example.com"))
        after = records.Record(PUBLISHED, **{name: value for name, value in first.values.items() if value})
        following = continuity.plan(after, continuity.Given(version="1.0.2", update_key=KEY_A), DEFAULTS, "dist")
        self.assertEqual((following.values["list-resolver"], following.values["list-name"]),
                         (resolvers, "_list.example.com"))
        dropped = continuity.plan(after, continuity.Given(version="1.0.2", update_key=KEY_A, drop_list_resolvers=True),
                                  DEFAULTS, "dist")
        self.assertEqual(dropped.values["list-resolver"], [])
        self.assertTrue(any("--drop-list-resolvers" in note for note in dropped.notes))

    def test_a_first_release_takes_the_defaults(self):
        values = continuity.plan(None, continuity.Given(), DEFAULTS, "dist").values
        self.assertEqual((values["version"], values["gateway"], values["update-feed"]), ("1.0.0", DEFAULTS[
            "GATEWAY_URL"], None))


class Refused(unittest.TestCase):
    CASES = [
        ("another update key", dict(version="1.0.2", update_key=KEY_B), "not the key installed copies carry"),
        ("no update key for the recorded feed", dict(version="1.0.2"), "--update-key FILE is needed"),
        ("the same version", dict(version="1.0.1", update_key=KEY_A), "not above 1.0.1"),
        ("a lower version", dict(version="0.9.9", update_key=KEY_A), "not above"),
        ("another feed", dict(version="1.0.2", update_key=KEY_A, update_feed="https://other.example/u.json"),
         "not the feed installed copies read"),
        ("another apt key", dict(version="1.0.2", update_key=KEY_A, apt_key="F" * 40), "which its users hold"),
        ("a drop beside its option", dict(version="1.0.2", update_key=KEY_A, drop_gateway_mirrors=True,
                                          gateway_mirrors=["https://m.example/open"]), "together"),
        ("the feed dropped and given", dict(version="1.0.2", drop_update_feed=True,
                                            update_feed="https://downloads.example.com/k/update.json"), "together"),
        ("list resolvers without their name", dict(version="1.0.2", update_key=KEY_A,
                                                   list_resolvers=["https://dns.example/dns-query"]), "--list-name"),
        ("a rotation to the carried key", dict(version="1.0.2", update_key=KEY_A, new_update_key=KEY_A),
         "already carry"),
    ]

    def test_each_case(self):
        for name, given, words in self.CASES:
            with self.subTest(name), self.assertRaisesRegex(continuity.Refusal, words):
                plan(**given)

    def test_site_hosts_that_may_lead_to_this_machine(self):
        with self.assertRaisesRegex(continuity.Refusal, "KESTRIMORA_LOOPBACK_SITE_HOSTS names 'site.test'"):
            continuity.plan(None, continuity.Given(), dict(DEFAULTS, LOOPBACK_SITE_HOSTS="site.test"), "dist")

    def test_a_key_without_a_feed_or_resolvers_and_resolvers_without_a_key(self):
        with self.assertRaisesRegex(continuity.Refusal, "--update-feed URL"):
            continuity.plan(None, continuity.Given(update_key=KEY_A), DEFAULTS, "dist")
        with self.assertRaisesRegex(continuity.Refusal, "the list record that --list-resolver asks for is signed"):
            continuity.plan(None, continuity.Given(list_resolvers=["https://dns.example/dns-query"],
                                                   list_name="_list.example.com"), DEFAULTS, "dist")


class RecordFile(unittest.TestCase):
    def test_written_and_read_back_with_public_values_only(self):
        with tempfile.TemporaryDirectory() as folder:
            records.write(folder, PUBLISHED)
            self.assertEqual(records.read(folder), PUBLISHED)
            with open(records.path_of(folder)) as text:
                self.assertNotIn("PRIVATE", text.read())

    def test_a_malformed_record_is_refused_not_guessed(self):
        for text, words in [("version = 1\nversion = 2\n", "given twice"), ("colour = blue\n", "not a line"),
                            ("just words\n", "not a line")]:
            with self.subTest(text), self.assertRaisesRegex(records.RecordError, words):
                records.parse(text)

    def test_a_planted_link_is_not_followed(self):
        with tempfile.TemporaryDirectory() as folder:
            os.symlink("/etc/passwd", records.path_of(folder))
            with self.assertRaises(records.RecordError):
                records.read(folder)


if __name__ == "__main__":
    unittest.main()
