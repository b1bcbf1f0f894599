#!/usr/bin/env bash
# Assembles the validator folder ("validation") from the release archives the
# user downloaded from the validators' publishers. An archive that lacks what
# the program needs is refused and nothing changes.
#   assemble-validators.sh DEST KOSIT_ZIP XRECHNUNG_ZIP [MUSTANG_JAR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${1:?destination folder}
kosit=${2:-}
xrechnung=${3:-}
mustang=${4:-}

refuse() {
  echo "make validators: $*; nothing was changed." >&2
  exit 1
}

[ -n "$kosit" ] && [ -f "$kosit" ] || refuse "KOSIT=<the KoSIT validator's release archive> is missing"
[ -n "$xrechnung" ] && [ -f "$xrechnung" ] ||
  refuse "XRECHNUNG=<the KoSIT XRechnung configuration's release archive> is missing"
[ -z "$mustang" ] || [ -f "$mustang" ] || refuse "MUSTANG='$mustang' does not exist"
java="/usr/lib/jvm/java-17-openjdk-$(dpkg --print-architecture)/bin/java"
[ -x "$java" ] || refuse "Debian's OpenJDK 17 ($java) is not installed"

mkdir -p "$(dirname "$dest")"
stage=$(mktemp -d "$(dirname "$dest")/.validation-XXXXXX")
trap 'rm -rf "$stage"' EXIT
out="$stage/validation"
mkdir -p "$out/java/bin" "$out/xrechnung" "$out/en16931"

# The KoSIT validator: the standalone jar of its release archive.
unzip -qq "$kosit" -d "$stage/kosit" 2>/dev/null || refuse "'$kosit' is not a ZIP archive"
mapfile -t jars < <(find "$stage/kosit" -type f -name '*-standalone.jar')
[ "${#jars[@]}" -eq 1 ] ||
  refuse "'$kosit' holds ${#jars[@]} standalone jars (validator-<version>-standalone.jar), not one"
cp "${jars[0]}" "$out/validator.jar"

# The XRechnung configuration: scenarios.xml and its resources.
unzip -qq "$xrechnung" -d "$stage/config" 2>/dev/null || refuse "'$xrechnung' is not a ZIP archive"
mapfile -t sets < <(find "$stage/config" -type f -name scenarios.xml)
[ "${#sets[@]}" -eq 1 ] || refuse "'$xrechnung' holds ${#sets[@]} scenarios.xml files, not one"
config=$(dirname "${sets[0]}")
[ -d "$config/resources" ] || refuse "'$xrechnung' has no resources folder beside scenarios.xml"
cp "${sets[0]}" "$out/xrechnung/scenarios.xml"
cp -R "$config/resources" "$out/xrechnung/resources"

# The EN 16931 set: the configuration's EN 16931 scenarios, matching every
# document of their syntax, their resources below en16931/ and named from the
# validator folder (the repository of that set).
xsltproc "$here/en16931-scenarios.xsl" "${sets[0]}" >"$out/en16931/scenarios.xml" ||
  refuse "the scenarios of '$xrechnung' cannot be read"
grep -q '<[a-z]*:*scenario>' "$out/en16931/scenarios.xml" ||
  refuse "'$xrechnung' holds no EN 16931 scenarios (named \"EN16931 (...)\")"
for root in Invoice CreditNote CrossIndustryInvoice; do
  grep -Eq "<([a-z]+:)?match>exists\(/[A-Za-z_][A-Za-z0-9_.-]*:$root\)</" "$out/en16931/scenarios.xml" ||
    refuse "'$xrechnung' holds no EN 16931 scenario for $root documents"
done
cp -R "$config/resources" "$out/en16931/resources"

# The labels the step cards show: what the configuration says of itself.
for set in xrechnung en16931; do
  label=$(xsltproc --stringparam set "$set" "$here/ruleset-labels.xsl" "${sets[0]}") ||
    refuse "the scenarios of '$xrechnung' cannot be read"
  [ -z "$label" ] || printf '%s\n' "$label" >"$out/$set/ruleset.txt"
done

if [ -n "$mustang" ]; then
  [ "$(head -c 4 "$mustang" | od -An -tx1 | tr -d ' ')" = 504b0304 ] ||
    refuse "'$mustang' is not a jar"
  cp "$mustang" "$out/mustang.jar"
fi
ln -s "$java" "$out/java/bin/java"

# Only now the old folder goes, and the new one takes its place.
rm -rf "$dest"
mv "$out" "$dest"
echo "validators assembled in $dest"
