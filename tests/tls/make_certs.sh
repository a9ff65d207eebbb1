#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the certificates of the TLS tests in the directory given (which must
# exist): a test CA and, signed by it, a server certificate for localhost and
# 127.0.0.1, one that expired in 2020, one for other.example, and one for
# 127.0.0.1 whose name d*.example.com has a wildcard inside a label; and a
# second, unknown CA with its own certificate for localhost and 127.0.0.1.
# Files: ca.pem, good.pem/.key, expired.pem/.key, other.pem/.key,
# partial.pem/.key, rogue-ca.pem, rogue.pem/.key.
set -eu
cd "$1"

cat > ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca_ext
[dn]
CN = tgwhttp test CA
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ca]
default_ca = test_ca
[test_ca]
database = ./index.txt
new_certs_dir = .
serial = ./serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
[local_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost,IP:127.0.0.1
[other_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
[partial_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:d*.example.com,IP:127.0.0.1
CNF

# ca_of NAME: a self-signed CA in NAME.pem / NAME.key.
ca_of() {
    openssl req -config ca.cnf -x509 -newkey rsa:2048 -nodes -days 2 \
        -keyout "$1.key" -out "$1.pem" -subj "/CN=$1 test CA" 2>/dev/null
}

# leaf CA NAME EXT [openssl ca date options]: NAME.pem / NAME.key signed by CA.
leaf() {
    ca=$1 name=$2 ext=$3
    shift 3
    openssl req -config ca.cnf -newkey rsa:2048 -nodes -keyout "$name.key" \
        -out "$name.csr" -subj "/CN=$name" 2>/dev/null
    : > index.txt
    [ -f serial ] || echo 1000 > serial
    openssl ca -config ca.cnf -batch -notext -cert "$ca.pem" -keyfile "$ca.key" \
        -in "$name.csr" -out "$name.pem" -extensions "$ext" "$@" 2>/dev/null
}

ca_of ca
ca_of rogue-ca
leaf ca good local_ext -days 2
leaf ca expired local_ext -startdate 20200101000000Z -enddate 20200201000000Z
leaf ca other other_ext -days 2
leaf ca partial partial_ext -days 2
leaf rogue-ca rogue local_ext -days 2
