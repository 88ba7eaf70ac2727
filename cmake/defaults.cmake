# The release's defaults, in one place: the build takes them as its cache
# defaults, and scripts/release reads them through cmake/print-defaults.cmake.
set(KESTRIMORA_DEFAULT_VERSION "1.0.0")
set(KESTRIMORA_DEFAULT_PUBLISHER "Kestrimora")
# The Debian package's maintainer address; a real release names the publisher's own.
set(KESTRIMORA_DEFAULT_PUBLISHER_EMAIL "releases@kestrimora.example")
set(KESTRIMORA_DEFAULT_GATEWAY_URL "https://gateway.kestrimora.example/open")
set(KESTRIMORA_DEFAULT_PROBE_ENDPOINTS "1.1.1.1:443;8.8.8.8:443;www.google.com:443;www.microsoft.com:443")
# Site host names that may resolve to this machine and still count as the site:
# for builds whose site runs on the same machine; a release refuses any.
set(KESTRIMORA_DEFAULT_LOOPBACK_SITE_HOSTS "")
set(KESTRIMORA_COPYRIGHT_YEAR "2026")
# The mutex a running launcher holds; the installer waits on it by name.
set(KESTRIMORA_INSTANCE_MUTEX "Local\\KestrimoraDesktop2026")
