#!/bin/sh
# WebKitWebDriver starts the program and never tells how it ended. Started in
# its place, this runs $RAVELIN_RECORDED_PROGRAM with the driver's arguments
# and writes its exit status to $RAVELIN_EXIT_RECORD.
"$RAVELIN_RECORDED_PROGRAM" "$@" &
program=$!
trap 'kill -TERM "$program" 2>/dev/null' TERM INT
while :; do
  wait "$program"
  status=$?
  kill -0 "$program" 2>/dev/null || break
done
echo "$status" >"$RAVELIN_EXIT_RECORD.part"
mv "$RAVELIN_EXIT_RECORD.part" "$RAVELIN_EXIT_RECORD"
