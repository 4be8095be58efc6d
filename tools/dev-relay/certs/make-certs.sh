#!/bin/sh
# Makes the development relay's test CA and its server certificate for localhost and 127.0.0.1.
# TEST-ONLY keys: committed on purpose so tests can trust the relay through SSL_CERT_FILE.
set -eu
cd "$(dirname "$0")"
days=7300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout "$work/ca-key.pem" -out ca.pem -days "$days" -sha256 \
  -subj "/CN=Tenvora Development Relay Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash"

openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout server-key.pem -out "$work/server.csr" -subj "/CN=localhost"

cat > "$work/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
EXT
openssl x509 -req -in "$work/server.csr" -CA ca.pem -CAkey "$work/ca-key.pem" -CAcreateserial \
  -CAserial "$work/ca.srl" -out server.pem -days "$days" -sha256 -extfile "$work/server.ext"
chmod 644 ca.pem server.pem server-key.pem
openssl verify -CAfile ca.pem server.pem
