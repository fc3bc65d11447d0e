#!/usr/bin/env bash
# Start-up cost of a one-file run: zxpix-convert converting one screen to BMP against the bare
# program that reads, decodes and writes the same BMP with the same libraries (zxpix-floor), and
# --version alone against /bin/true. Runs alternate, so that both see the same machine.
#   bench/startup.sh [RUNS] [BUILD]    (default 200 runs each, build/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}
build=${2:-build}
convert=$build/src/zxpix-convert
floor=$build/bench/zxpix-floor
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out-z" "$work/out-f"
cp samples/testcard.scr "$work/in/one.scr"

# Perl times each run itself, so that no helper process is counted.
perl -MTime::HiRes=time -e '
  my ($runs, $convert, $floor, $work) = @ARGV;
  my @cmds = ([$convert, "--quiet", "-f", "bmp", "-o", "$work/out-z", "$work/in/one.scr"],
              [$floor, "bmp", "$work/in", "$work/out-f"], [$convert, "--version"], ["/bin/true"]);
  my @files = map { open(my $f, ">", "$work/$_") or die; $f } qw(z f v t);
  open(STDOUT, ">", "/dev/null"); open(STDERR, ">", "/dev/null");
  for my $i (1 .. $runs) {
    for my $k (0 .. 3) {
      my $a = time; system { $cmds[$k][0] } @{$cmds[$k]}; my $b = time;
      printf { $files[$k] } "%d\n", ($b - $a) * 1e6;
    }
  }' "$runs" "$convert" "$floor" "$work"
median_ms() { sort -n | awk '{a[NR]=$1} END {m = NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2; printf "%.2f", m/1000}'; }

z=$(median_ms <"$work/z"); f=$(median_ms <"$work/f")
echo "one-file run:  zxpix-convert $z ms, bare program $f ms, ratio $(awk -v a="$z" -v b="$f" 'BEGIN {printf "%.2f", a/b}')"
echo "--version:     zxpix-convert $(median_ms <"$work/v") ms, /bin/true $(median_ms <"$work/t") ms"
echo "shared libraries loaded: $(ldd "$convert" | wc -l)"
