#!/usr/bin/env bash
# Makes the OpenPGP test data of qxcrypto with gpg (in a home directory of
# its own, removed at the end): keys of each kind, protected and not, and
# messages for a password and for each key. Writes the binary files into
# data/ and, for the regression files, data/pgp-fixtures.sql, which loads
# them into a table pgp_fixture(name, data). The files are checked in;
# run this again only to renew them.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
out="$here/data"
mkdir -p "$out"
rm -f "$out"/*.pub "$out"/*.sec "$out"/*.gpg
home="$(mktemp -d)"
trap 'gpgconf --homedir "$home" --kill all >/dev/null 2>&1 || true; rm -rf "$home"' EXIT
chmod 700 "$home"
g() { gpg --homedir "$home" --batch --quiet --pinentry-mode loopback --trust-model always "$@"; }

# name, main key type/length/usage, subkey type/length/usage, passphrase ("" for none)
keygen() {
  local name=$1 ktype=$2 klen=$3 stype=$4 slen=$5 susage=$6 psw=$7
  {
    echo "Key-Type: $ktype"
    echo "Key-Length: $klen"
    echo "Key-Usage: sign"
    echo "Subkey-Type: $stype"
    echo "Subkey-Length: $slen"
    echo "Subkey-Usage: $susage"
    echo "Name-Real: $name"
    echo "Expire-Date: 0"
    if [ -z "$psw" ]; then echo "%no-protection"; else echo "Passphrase: $psw"; fi
    echo "%commit"
  } | g --gen-key
}

fpr() { g --with-colons --list-keys "=$1" | awk -F: '$1 == "fpr" { print $10; exit }'; }

export_key() {
  local name=$1 psw=$2
  g --export "=$name" >"$out/$name.pub"
  # An unprotected key is exported as it is; the agent only wants some text.
  g --passphrase "${psw:-unused}" --export-secret-keys "=$name" >"$out/$name.sec"
}

keygen rsa RSA 2048 RSA 2048 encrypt ""
keygen rsa-prot RSA 2048 RSA 2048 encrypt "parool"
keygen elg DSA 2048 ELG-E 2048 encrypt ""
keygen elg-prot DSA 2048 ELG-E 2048 encrypt "parool"
keygen signonly DSA 2048 DSA 2048 sign ""
keygen twoenc RSA 2048 RSA 2048 encrypt ""
g --passphrase "" --quick-add-key "$(fpr twoenc)" rsa2048 encr never

for k in rsa elg signonly twoenc; do export_key $k ""; done
for k in rsa-prot elg-prot; do export_key $k parool; done

# The long ids of the encryption subkeys, as gpg lists them.
for k in rsa rsa-prot elg elg-prot; do
  g --with-colons --list-keys "=$k" | awk -F: -v k=$k '$1 == "sub" { print k, $5 }'
done >"$out/keyids.txt"

msg="Secret message."
printf '%s' "$msg" | g --passphrase foobar --symmetric --cipher-algo AES128 --s2k-mode 3 \
  --s2k-digest-algo SHA1 --compress-algo zip -o "$out/sym-aes128.gpg"
for k in rsa rsa-prot elg elg-prot; do
  printf '%s' "$msg" | g -r "=$k" --encrypt -o "$out/msg-$k.gpg"
done
printf '%s' "$msg" | g -r =rsa --throw-keyids --encrypt -o "$out/msg-anykey.gpg"
printf '%s' "$msg" | g -r =rsa -r =elg --encrypt -o "$out/msg-two.gpg"

{
  echo "-- Made by make-pgp-fixtures.sh with $(gpg --version | head -1); do not edit."
  echo "CREATE TEMP TABLE pgp_fixture (name text, data bytea);"
  for f in "$out"/*.pub "$out"/*.sec "$out"/*.gpg; do
    echo "INSERT INTO pgp_fixture VALUES ('$(basename "$f")', '\\x$(od -An -v -tx1 "$f" | tr -d ' \n')');"
  done
} >"$out/pgp-fixtures.sql"
echo "fixtures written to $out"
