#!/usr/bin/env bash
# The main job: an installed driver starts and answers.
set -euo pipefail
prefix=$1
"$prefix/bin/velk" --version; echo "velk exited with status $?"
