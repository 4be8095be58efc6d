#!/usr/bin/env bash
# Starts the application (its path and arguments follow) as WebKitWebDriver's launcher and writes
# how it ended into $EXIT_STATUS_FILE: its exit status, or 128 + the signal that ended it. A stop
# asked of this script is passed on to the application.
"$@" &
app=$!
echo "$app" >"$EXIT_STATUS_FILE.pid"
trap 'kill -TERM "$app" 2>/dev/null' TERM INT
status=0
while :; do
  wait "$app"
  status=$?
  # A trapped signal ends the wait early; the application is still running then.
  kill -0 "$app" 2>/dev/null || break
done
echo "$status" >"$EXIT_STATUS_FILE"
exit "$status"
