#!/usr/bin/env bash
# Installs everything the build and the tests need (Debian packages) and
# creates the unprivileged account that runs server processes in tests.
# Safe to run again: it installs only what is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ clang cmake ninja-build ccache pkg-config
  bison flex
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  tzdata
  zlib1g-dev libssl-dev libreadline-dev libxml2-dev libxslt1-dev
  libkrb5-dev libpam0g-dev libldap-dev tcl-dev libstemmer-dev
  krb5-kdc krb5-admin-server krb5-user slapd ldap-utils libpam-wrapper
  util-linux python3 diffutils
  libxml2-utils python3-yaml
  gnupg
  openssl
  lld libclang-rt-14-dev llvm
  locales unicode-data
  liblingua-stopwords-perl
  hunspell-en-us ienglish-common iamerican
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Server processes refuse to run as root; tests run them as this account.
if ! id corvex >/dev/null 2>&1; then
  $SUDO useradd --system --create-home --home-dir /var/lib/corvex --shell /bin/bash corvex
fi

# The locales the tests use beside C and POSIX, as "name charset" lines of
# /etc/locale.gen; generated only when missing.
TEST_LOCALES=("en_US.UTF-8 UTF-8" "de_DE.UTF-8 UTF-8" "de_DE ISO-8859-1")
generate=0
for entry in "${TEST_LOCALES[@]}"; do
  loc="${entry%% *}"
  charset="${entry#* }"
  # locale -a lists a codeset in lower case without punctuation (de_DE.iso88591).
  codeset="$(echo "$charset" | tr -d -- '-_' | tr '[:upper:]' '[:lower:]')"
  listed="${loc%%.*}.$codeset"
  if ! locale -a 2>/dev/null | grep -qx "$listed"; then
    if ! grep -qx "$entry" /etc/locale.gen 2>/dev/null; then
      echo "$entry" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    generate=1
  fi
done
if [ "$generate" -eq 1 ]; then
  $SUDO locale-gen
fi
