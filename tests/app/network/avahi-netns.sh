#!/usr/bin/env bash
# Runs a command inside the private network and mount namespace it is started
# in (unshare -n -m), with a network of its own: one interface with multicast
# on (10.77.0.1/24), a private system bus and an avahi-daemon on that
# interface only. Nothing leaves the namespace; /run is a fresh tmpfs inside
# it. The command gets DBUS_SYSTEM_BUS_ADDRESS. Exits 77 when the namespace
# cannot be set up here.
#
# usage: unshare -n -m -- avahi-netns.sh STATE_DIR COMMAND...
set -uo pipefail
state=${1:?usage: avahi-netns.sh STATE_DIR COMMAND...}
shift
mkdir -p "$state"

skip() { echo "avahi-netns: $*"; exit 77; }

command -v avahi-daemon >/dev/null || skip "avahi-daemon is missing (scripts/setup installs it)"
command -v dbus-daemon >/dev/null || skip "dbus-daemon is missing"
mount --make-rprivate / 2>/dev/null
mount -t tmpfs tmpfs /run || skip "cannot mount a tmpfs on /run in the namespace"
mkdir -p /run/avahi-daemon

ip link set lo up || skip "cannot configure the namespace's network"
if ip link add vorel0 type dummy 2>/dev/null; then
  :
elif ip link add vorel0 type veth peer name vorel1 2>/dev/null; then
  ip link set vorel1 up
else
  skip "neither a dummy nor a veth interface can be made here"
fi
# IPv4 only: a link-local IPv6 address that the kernel adds a moment later
# would otherwise be published too, and a resolve may answer either.
echo 1 >/proc/sys/net/ipv6/conf/vorel0/disable_ipv6 2>/dev/null
ip link set vorel0 multicast on up || skip "cannot bring up the interface"
ip addr add 10.77.0.1/24 dev vorel0 || skip "cannot address the interface"

cat >"$state/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$state/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$state/system-bus.conf" --nofork --nopidfile >"$state/dbus.log" 2>&1 &
bus=$!
for _ in $(seq 100); do [[ -S "$state/system_bus_socket" ]] && break; sleep 0.05; done
[[ -S "$state/system_bus_socket" ]] || skip "the private system bus did not start"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$state/system_bus_socket"

cat >"$state/avahi-daemon.conf" <<CONF
[server]
host-name=vorel-netns
use-ipv4=yes
use-ipv6=no
allow-interfaces=vorel0
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
publish-aaaa-on-ipv4=no
[reflector]
[rlimits]
CONF
avahi-daemon --file="$state/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title \
  >"$state/avahi.log" 2>&1 &
daemon=$!
for _ in $(seq 200); do
  grep -q "Server startup complete" "$state/avahi.log" && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.05
done
grep -q "Server startup complete" "$state/avahi.log" || { cat "$state/avahi.log"; skip "avahi-daemon did not start"; }

"$@"
status=$?
kill "$daemon" "$bus" 2>/dev/null
wait 2>/dev/null
exit $status
