#!/usr/bin/env bash
# File-transfer figures for one big file and for many small files, each measured three
# ways: cp -r with every copied file fsynced, tls_copy (TLS 1.3 over TCP loopback) and a
# download between two core-host processes over QUIC (files_bench.py). Needs root: the
# socket runs happen in network namespaces of their own.
#
#   bench/files_bench.sh                          1 GiB file and 10,000 files of 1 KiB
#   BIG_MB=64 SMALL_COUNT=1000 bench/files_bench.sh
#   bench/files_bench.sh --loss 1,10              also with 1 % and with 10 % packet loss
#   bench/files_bench.sh --tmpfs                  everything on a tmpfs, tls_copy --no-fsync
#                                                 (the core's fsync costs nothing there)
#
# With --loss, tls_copy and the core are measured without loss and then under each loss:
# an nftables rule in each namespace drops that share of every packet sent from it (for
# the core, both hosts; for tls_copy, its loopback), and the summary puts them side by side.
#
# Environment: BIG_MB, SMALL_COUNT, BUILD_DIR (default build/bench), TLS_COPY,
# MAVROLE_CORE_HOST, SKIP_CORE=1 (baselines only), TRANSFER_TIMEOUT (seconds, default 900),
# SMALL_OFFER=files|folder: the core is offered each small file on its own uri-list line
# (default), or their folder, which counts as one more entry against the offer's limit of
# 10,000 entries (so 10,000 files in a folder are refused with "too_many_files").
# The test data lives in a temporary folder under /tmp (with --tmpfs, on a tmpfs mounted
# for the run) and is removed at the end. With perf installed, each run's context switches
# and system calls (tls_copy: the whole process; the core: both hosts from accept to the
# end) are printed per 1,000 files (small) and per 256 MiB (big).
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

losses=(0)
tmpfs=0
while (($#)); do
    case $1 in
    --tmpfs)
        tmpfs=1
        shift
        ;;
    --loss)
        [[ ${2:-} =~ ^[0-9]{1,2}(,[0-9]{1,2})*$ ]] || die "--loss takes N[,N...] with N in 0..99"
        IFS=, read -ra more <<<"$2"
        for n in "${more[@]}"; do ((10#$n > 0)) && losses+=($((10#$n))); done
        shift 2
        ;;
    *) die "usage: files_bench.sh [--loss N[,N...]] [--tmpfs]" ;;
    esac
done

[[ $(id -u) == 0 ]] || die "needs root (network namespaces)"
[[ $big_mb =~ ^[1-9][0-9]*$ ]] || die "BIG_MB must be a positive integer"
[[ $small_count =~ ^[1-9][0-9]*$ ]] || die "SMALL_COUNT must be a positive integer"
[[ -x $tls_copy ]] || die "no tls_copy at $tls_copy (build the tls_copy target)"

work=$(mktemp -d /tmp/mavrole-files-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
tls_flags=()
if ((tmpfs)); then
    mount -t tmpfs -o size=$((big_mb * 4 + small_count * 24 / 1024 + 256))m mavrole-bench "$work" ||
        die "could not mount a tmpfs"
    trap 'umount "$work"; rm -rf "$work"' EXIT
    tls_flags=(--no-fsync)
fi
perf_events=context-switches,raw_syscalls:sys_enter
have_perf=0
command -v perf >/dev/null && have_perf=1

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

declare -A mbps fps counts

# --- cp -r, every file and folder fsynced afterwards ------------------------------------
measure_cp() {
    local label=$1 from=$2 bytes=$3 files=$4 dst t0 took
    dst=$work/cp-$label
    mkdir "$dst"
    t0=$(now)
    cp -r "$from" "$dst/"
    # sync with operands fsyncs each one: the same care as a receiver that syncs every file.
    ((tmpfs)) || find "$dst" -print0 | xargs -0 sync --
    took=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
    mbps[cp_$label]=$(rate "$bytes" "$took" 1e6)
    fps[cp_$label]=$(rate "$files" "$took" 1)
    echo "cp -r $label: $bytes bytes, $files files, $took s, ${mbps[cp_$label]} MB/s, ${fps[cp_$label]} files/s"
    rm -rf "$dst"
}

# --- tls_copy in a private network namespace --------------------------------------------
# The namespace has only its loopback, where the loss rule drops that share of the packets.
measure_tls() {
    local label=$1 from=$2 loss=$3 dst out counted=$work/perf-tls.csv run=()
    dst=$work/tls-$label
    mkdir "$dst"
    ((have_perf)) && run=(perf stat -x, -o "$counted" -e "$perf_events" --)
    out=$(unshare --net bash -c 'ip link set lo up &&
        if (($1 > 0)); then
            nft add table inet loss &&
            nft add chain inet loss out "{ type filter hook output priority 0 ; }" &&
            nft add rule inet loss out numgen random mod 100 "<" "$1" drop || exit 1
        fi
        shift; exec "$@"' _ "$loss" "${run[@]}" "$tls_copy" "${tls_flags[@]}" "$from" "$dst")
    echo "$out" | sed "s/^/[$label, $loss % loss] /"
    mbps[tls_${label}_$loss]=$(echo "$out" | field MB/s)
    fps[tls_${label}_$loss]=$(echo "$out" | field files/s)
    if ((have_perf)) && [[ -s $counted ]]; then
        local sw sc
        sw=$(awk -F, '$3 == "context-switches" { print $1 }' "$counted")
        sc=$(awk -F, '$3 == "raw_syscalls:sys_enter" { print $1 }' "$counted")
        if [[ $label == big ]]; then
            counts[tls_${label}_$loss]=$(awk -v w="$sw" -v c="$sc" -v b="$big_bytes" \
                'BEGIN { printf "%.0f / %.0f per 256 MiB", w * 268435456 / b, c * 268435456 / b }')
        else
            counts[tls_${label}_$loss]=$(awk -v w="$sw" -v c="$sc" -v n="$small_count" \
                'BEGIN { printf "%.0f / %.0f per 1,000 files", w * 1000 / n, c * 1000 / n }')
        fi
        echo "[$label, $loss % loss] tls_copy process: ${counts[tls_${label}_$loss]} (switches / syscalls)"
        rm -f "$counted"
    fi
    diff -rq "$from" "$dst/$(basename "$from")" >/dev/null || die "tls_copy $label: copy differs from the source"
    rm -rf "$dst"
}

# --- the core: two core-host processes in the netns rig ---------------------------------
status=0
measure_core() {
    local label=$1 from=$2 ratio_of=$3 loss=$4 key=$1_$4 log=$work/core-$1-$4.log rc=0 result
    shift 4
    python3 "$here/files_bench.py" "$@" --label "$label" --loss "$loss" --core-host "$core_host" \
        --timeout "$transfer_timeout" --baseline-mbps "${mbps[tls_$key]}" --baseline-fps "${fps[tls_$key]}" \
        --ratio-of "$ratio_of" --work "$work" "$from" | tee "$log" || rc=$?
    result=$(awk '$1 == "files_bench_result"' "$log" | tail -1)
    if ((rc != 0)); then
        echo "files_bench: core transfer $label at $loss % loss did not complete (exit $rc)" >&2
        status=1
        return
    fi
    local sw sc
    read -r _ _ mbps[core_$key] fps[core_$key] peak[$key] growth[$key] ratio[$key] sw sc <<<"$result"
    if [[ ${sw:--} != - ]]; then
        if [[ $label == big ]]; then
            counts[core_$key]=$(awk -v w="$sw" -v c="$sc" -v b="$big_bytes" \
                'BEGIN { printf "%.0f / %.0f per 256 MiB", w / 1000 * 268435456 / b, c / 1000 * 268435456 / b }')
        else
            counts[core_$key]="$sw / $sc per 1,000 files"
        fi
    fi
}

echo "== cp -r"
measure_cp big "$src/big.bin" "$big_bytes" 1
measure_cp small "$src/small" "$small_bytes" "$small_count"
for loss in "${losses[@]}"; do
    echo "== tls_copy, $loss % loss"
    measure_tls big "$src/big.bin" "$loss"
    measure_tls small "$src/small" "$loss"
done

declare -A peak growth ratio
if [[ ${SKIP_CORE:-0} == 1 ]]; then
    echo "== core transfer skipped (SKIP_CORE=1)"
elif [[ ! -x $core_host ]]; then
    echo "files_bench: no core-host at $core_host; core transfer not measured" >&2
    status=1
else
    case ${SMALL_OFFER:-files} in
    folder) small_args=() ;;
    files) small_args=(--each-file) ;;
    *) die "SMALL_OFFER must be folder or files" ;;
    esac
    for loss in "${losses[@]}"; do
        echo "== core transfer (QUIC), $loss % loss"
        measure_core big "$src/big.bin" bytes "$loss"
        measure_core small "$src/small" files "$loss" "${small_args[@]}"
    done
fi

# The ratios the core aims at: small files at least the TLS copy's rate with fsync, a
# quarter of its rate without (on tmpfs every per-file hand-off shows).
goal() {
    if (($2 > 0)); then echo 0.5; elif [[ $1 == big ]]; then echo 0.4; elif ((tmpfs)); then echo 0.25; else echo 1.0; fi
}

echo
echo "== summary: ${big_mb} MiB file; ${small_count} files of 1 KiB (MB = 10^6 bytes)"
printf '%-8s %-6s %-10s %12s %12s %12s %s\n' case loss method MB/s files/s B_peak_MiB "ratio to tls_copy; switches / syscalls (core: both hosts)"
for label in big small; do
    for loss in "${losses[@]}"; do
        for method in cp tls core; do
            key=${method}_${label}_$loss
            [[ $method == cp ]] && { ((loss == 0)) && key=cp_$label || continue; }
            [[ -n ${mbps[$key]:-} ]] || continue
            extra="" pk=""
            if [[ $method == core ]]; then
                pk=${peak[${label}_$loss]}
                extra="${ratio[${label}_$loss]} ($([[ $label == big ]] && echo MB/s || echo files/s); goal >= $(goal "$label" "$loss"))"
                extra+=", B growth ${growth[${label}_$loss]} MiB"
            fi
            [[ -n ${counts[$key]:-} ]] && extra+="${extra:+; }${counts[$key]}"
            printf '%-8s %-6s %-10s %12s %12s %12s %s\n' "$label" "$loss %" "$method" "${mbps[$key]}" \
                "${fps[$key]}" "$pk" "$extra"
        done
    done
done
exit $status
