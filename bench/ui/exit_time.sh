#!/bin/bash
# How long File › Exit (Ctrl+Q) takes to end the program, in a real X window (Xvfb, xdotool; not
# run by the tests): the window opens the given recordings with a limits file, receives live frames
# from korvex7-sim and shares them with a SatNOGS DB that does not answer, then Ctrl+Q is pressed.
# Prints the seconds until the window is gone and until the process has ended.
#
#   bench/ui/exit_time.sh BUILD_DIR RECORDING...     (needs the packages xvfb and xdotool)
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
cleanup() {
    [ -n "${sim:-}" ] && kill "$sim" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
port=$((18000 + RANDOM % 1000))
mkdir -p "$work/config/korvex7" "$work/logs"
printf '[Battery Voltage]\nYELLOW_LOW = 7.5\nRED_LOW = 7.0\nYELLOW_HIGH = 8.1\nRED_HIGH = 8.3\n' >"$work/limits.ini"
cat >"$work/config/korvex7/conf.ini" <<CONF
LOG_PATH=$work/logs/
TCP_SERVER=127.0.0.1:$port
RECONNECT=YES
SHARE=YES
SIDS_URL=http://127.0.0.1:1/api/telemetry/
NORAD_ID=99999
CALLSIGN=DL0TST
LATITUDE=49.7
LONGITUDE=8.9
LIMITS_PATH=$work/limits.ini
CONF
"$build/tools/korvex7-sim" --port "$port" --rate 9 --timestamps >/dev/null 2>&1 &
sim=$!
Xvfb "$display" -screen 0 1600x1200x24 >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display XDG_CONFIG_HOME=$work/config
"$build/ui/korvex7" "$@" 2>/dev/null &
program=$!
window=
for _ in $(seq 1 300); do
    window=$(xdotool search --pid "$program" --onlyvisible --name "KORVEX7" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the window did not show" >&2; exit 1; }
sleep "${LOAD_SECONDS:-8}" # the recordings load, the chart is drawn
xdotool mousemove --window "$window" 15 37 click 1 # "TCP client"
sleep "${LIVE_SECONDS:-5}"
xdotool windowfocus "$window" 2>/dev/null || true
sleep 0.3
xdotool key ctrl+q
pressed=$(date +%s.%N)
while xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; do sleep 0.005; done
gone=$(date +%s.%N)
wait "$program" || true
ended=$(date +%s.%N)
logged=$(cat "$work"/logs/*.kss 2>/dev/null | wc -c)
printf 'window gone after %.3f s, process ended after %.3f s (%s bytes of live frames logged)\n' \
    "$(echo "$gone - $pressed" | bc)" "$(echo "$ended - $pressed" | bc)" "$logged"
