#!/bin/sh
# Gives the demo drives the one permission git cannot keep: the read-only ledger.
set -e
cd "$(dirname "$0")"
chmod a-w c/ARCHIVE/LEDGER.TXT
