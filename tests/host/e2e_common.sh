# Sourced by the host's end-to-end scripts, called as SCRIPT PROGRAM WORKDIR: sets
# `program` and `workdir`, and starts in an empty working directory.
program=$(readlink -f "$1")
workdir=$2
rm -rf "$workdir"
mkdir -p "$workdir"
cd "$workdir"
