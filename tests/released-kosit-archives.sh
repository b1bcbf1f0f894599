#!/usr/bin/env bash
# Release archives of the KoSIT validator and its XRechnung configuration for
# tests of `make validators`, made from the corpus: the configuration's
# scenario list with its tokens filled in as its release build does (version
# 3.0.2 of 2026-01-31, CEN rules 1.3.15) and an empty file at every resource
# it names; a validator archive whose standalone jar is a placeholder.
#   released-kosit-archives.sh CORPUS_DIR OUT_DIR
# writes OUT_DIR/validator-1.6.3.zip and OUT_DIR/xrechnung-3.0.2-configuration.zip.
set -euo pipefail
corpus=${1:?corpus folder}
out=${2:?output folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jar="$(dirname "$(readlink -f /usr/bin/javac)")/jar"

config="$work/configuration/xrechnung-3.0.2"
mkdir -p "$config" "$work/kosit/validator-1.6.3" "$out"
xr='urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0'
sed -e 's|@xrechnung\.version@|3.0.2|g' \
  -e 's|@build\.date@|2026-01-31|g' \
  -e 's|@cen\.spec\.id@|EN16931|g' \
  -e 's|@cen\.rules\.version@|1.3.15|g' \
  -e "s|@xrechnung\\.spec\\.id@|$xr|g" \
  -e "s|@xrechnung\\.extension\\.id@|$xr#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0|g" \
  -e "s|@xrechnung\\.cvd\\.id@|$xr#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_0.9|g" \
  -e 's|@xrechnung\.cvd\.version\.major\.minor@|0.9|g' \
  -e 's|@xrechnung\.rules\.version\.full@|2.5.0|g' \
  -e 's|@ubl\.version@|2.1|g' \
  -e 's|@cii\.version@|D16B|g' \
  -e 's|@ubl\.download\.url@|https://docs.oasis-open.org/ubl/os-UBL-2.1/UBL-2.1.zip|g' \
  -e 's|@cii\.download\.url@|https://unece.org/|g' \
  -e 's|@cen\.download\.url\.[a-z]*@|https://github.com/ConnectingEurope/eInvoicing-EN16931|g' \
  -e 's|@xrechnung\.download\.url@|https://github.com/itplr-kosit/xrechnung-schematron|g' \
  "$corpus/kosit-configuration/scenarios.xml" >"$config/scenarios.xml"
if grep -q '@[a-z.]*@' "$config/scenarios.xml"; then
  echo "released-kosit-archives.sh: a token of the scenario list is left" >&2
  exit 1
fi
grep -o '<location>[^<]*</location>' "$config/scenarios.xml" | sed -e 's|<[^>]*>||g' |
  while read -r location; do
    mkdir -p "$config/$(dirname "$location")"
    : >"$config/$location"
  done
"$jar" --create --no-manifest --file "$out/xrechnung-3.0.2-configuration.zip" -C "$work/configuration" .

printf 'PK\003\004 placeholder' >"$work/kosit/validator-1.6.3/validator-1.6.3-standalone.jar"
"$jar" --create --no-manifest --file "$out/validator-1.6.3.zip" -C "$work/kosit" .
