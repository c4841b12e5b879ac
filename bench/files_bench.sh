#!/usr/bin/env bash
# File-transfer figures for one big file and for many small files, each measured three
# ways: cp -r with every copied file fsynced, tls_copy (TLS 1.3 over TCP loopback) and a
# download between two core-host processes over QUIC (files_bench.py). Needs root: the
# socket runs happen in network namespaces of their own.
#
#   bench/files_bench.sh                          1 GiB file and 10,000 files of 1 KiB
#   BIG_MB=64 SMALL_COUNT=1000 bench/files_bench.sh
#
# Environment: BIG_MB, SMALL_COUNT, BUILD_DIR (default build/bench), TLS_COPY,
# MAVROLE_CORE_HOST, SKIP_CORE=1 (baselines only), TRANSFER_TIMEOUT (seconds, default 900),
# SMALL_OFFER=files|folder: the core is offered each small file on its own uri-list line
# (default), or their folder, which counts as one more entry against the offer's limit of
# 10,000 entries (so 10,000 files in a folder are refused with "too_many_files").
# The test data lives in a temporary folder under /tmp and is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
big_mb=${BIG_MB:-1024}
small_count=${SMALL_COUNT:-10000}
build=${BUILD_DIR:-$root/build/bench}
tls_copy=${TLS_COPY:-$build/bench/tls_copy}
core_host=${MAVROLE_CORE_HOST:-$build/tools/core-host}
transfer_timeout=${TRANSFER_TIMEOUT:-900}

die() {
    echo "files_bench: $*" >&2
    exit 1
}

[[ $(id -u) == 0 ]] || die "needs root (network namespaces)"
[[ $big_mb =~ ^[1-9][0-9]*$ ]] || die "BIG_MB must be a positive integer"
[[ $small_count =~ ^[1-9][0-9]*$ ]] || die "SMALL_COUNT must be a positive integer"
[[ -x $tls_copy ]] || die "no tls_copy at $tls_copy (build the tls_copy target)"

work=$(mktemp -d /tmp/mavrole-files-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
rate() { awk -v n="$1" -v t="$2" -v d="$3" 'BEGIN { printf "%.1f", n / d / t }'; }
field() { awk -v k="$1" '$1 == k { print $2 }'; }

# --- test data --------------------------------------------------------------------------
src=$work/src
mkdir -p "$src/small"
echo "generating ${big_mb} MiB file and ${small_count} files of 1 KiB in $work"
head -c $((big_mb * 1048576)) /dev/urandom >"$src/big.bin"
# One stream of random bytes cut into 1 KiB files: far faster than a process per file.
digits=${#small_count}
((digits < 2)) && digits=2
head -c $((small_count * 1024)) /dev/urandom | (cd "$src/small" && split -b 1024 -a "$digits" -d - f)
big_bytes=$((big_mb * 1048576))
small_bytes=$((small_count * 1024))

declare -A mbps fps

# --- cp -r, every file and folder fsynced afterwards ------------------------------------
measure_cp() {
    local label=$1 from=$2 bytes=$3 files=$4 dst t0 took
    dst=$work/cp-$label
    mkdir "$dst"
    t0=$(now)
    cp -r "$from" "$dst/"
    # sync with operands fsyncs each one: the same care as a receiver that syncs every file.
    find "$dst" -print0 | xargs -0 sync --
    took=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    mbps[cp_$label]=$(rate "$bytes" "$took" 1e6)
    fps[cp_$label]=$(rate "$files" "$took" 1)
    echo "cp -r $label: $bytes bytes, $files files, $took s, ${mbps[cp_$label]} MB/s, ${fps[cp_$label]} files/s"
    rm -rf "$dst"
}

# --- tls_copy in a private network namespace --------------------------------------------
measure_tls() {
    local label=$1 from=$2 dst out
    dst=$work/tls-$label
    mkdir "$dst"
    out=$(unshare --net bash -c 'ip link set lo up && exec "$@"' _ "$tls_copy" "$from" "$dst")
    echo "$out" | sed "s/^/[$label] /"
    mbps[tls_$label]=$(echo "$out" | field MB/s)
    fps[tls_$label]=$(echo "$out" | field files/s)
    diff -rq "$from" "$dst/$(basename "$from")" >/dev/null || die "tls_copy $label: copy differs from the source"
    rm -rf "$dst"
}

# --- the core: two core-host processes in the netns rig ---------------------------------
status=0
measure_core() {
    local label=$1 from=$2 ratio_of=$3 log=$work/core-$1.log rc=0 result
    shift 3
    python3 "$here/files_bench.py" "$@" --label "$label" --core-host "$core_host" --timeout "$transfer_timeout" \
        --baseline-mbps "${mbps[tls_$label]}" --baseline-fps "${fps[tls_$label]}" --ratio-of "$ratio_of" \
        --work "$work" "$from" | tee "$log" || rc=$?
    result=$(awk '$1 == "files_bench_result"' "$log" | tail -1)
    if ((rc != 0)); then
        echo "files_bench: core transfer $label did not complete (exit $rc)" >&2
        status=1
        return
    fi
    read -r _ _ mbps[core_$label] fps[core_$label] peak[$label] growth[$label] ratio[$label] <<<"$result"
}

echo "== cp -r"
measure_cp big "$src/big.bin" "$big_bytes" 1
measure_cp small "$src/small" "$small_bytes" "$small_count"
echo "== tls_copy"
measure_tls big "$src/big.bin"
measure_tls small "$src/small"

declare -A peak growth ratio
if [[ ${SKIP_CORE:-0} == 1 ]]; then
    echo "== core transfer skipped (SKIP_CORE=1)"
elif [[ ! -x $core_host ]]; then
    echo "files_bench: no core-host at $core_host; core transfer not measured" >&2
    status=1
else
    echo "== core transfer (QUIC)"
    measure_core big "$src/big.bin" bytes
    case ${SMALL_OFFER:-files} in
    folder) measure_core small "$src/small" files ;;
    files) measure_core small "$src/small" files --each-file ;;
    *) die "SMALL_OFFER must be folder or files" ;;
    esac
fi

echo
echo "== summary: ${big_mb} MiB file; ${small_count} files of 1 KiB (MB = 10^6 bytes)"
printf '%-8s %-10s %12s %12s %12s %s\n' case method MB/s files/s B_peak_MiB "ratio to tls_copy"
for label in big small; do
    for method in cp tls core; do
        [[ -n ${mbps[${method}_$label]:-} ]] || continue
        extra="" pk=""
        if [[ $method == core ]]; then
            pk=${peak[$label]}
            extra="${ratio[$label]} ($([[ $label == big ]] && echo MB/s || echo files/s); goal >= 0.4), B growth ${growth[$label]} MiB"
        fi
        printf '%-8s %-10s %12s %12s %12s %s\n' "$label" "$method" "${mbps[${method}_$label]}" \
            "${fps[${method}_$label]}" "$pk" "$extra"
    done
done
exit $status
