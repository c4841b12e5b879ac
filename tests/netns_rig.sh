#!/usr/bin/env bash
# A rig of N hosts on a private LAN, each host a network namespace, for end-to-end runs of
# discovery and connections without touching the machine's real interfaces. Needs root.
#
#   netns_rig.sh up N            makes hosts 1..N, prints MV_RIG_ID=<id>
#   netns_rig.sh exec I CMD...   runs CMD in host I
#   netns_rig.sh addr I          prints host I's address
#   netns_rig.sh down            removes everything the rig made
#   netns_rig.sh list            lists the rigs that exist
#
# exec, addr and down act on the rig named by MV_RIG_ID, or on the only rig when there is
# just one. Several rigs may exist at once; each has its own id.
#
# From a test script:
#   source tests/netns_rig.sh
#   rig_up 3          # also removes the rig when the script exits, fails or is interrupted
#   rig_exec 1 some-command
#
# Host I is the namespace mv-hI-<id> with lo up and eth0 at 10.77.<run>.I/24, with a
# multicast route on eth0. Two hosts are joined by one veth pair; three or more by veths
# to a bridge that lives in its own namespace mv-br-<id>. Every link is created inside
# the namespaces, never in the namespace the rig is called from.

MV_RIG_STATE_DIR=${MV_RIG_STATE_DIR:-/run/mavrole-netns-rig}

_rig_fail() {
    echo "netns_rig: $*" >&2
    return 1
}

_rig_state() { echo "$MV_RIG_STATE_DIR/$1"; }

# The id to act on: MV_RIG_ID, else the only rig there is.
_rig_current() {
    if [[ -n ${MV_RIG_ID:-} ]]; then
        [[ -f $(_rig_state "$MV_RIG_ID") ]] || { _rig_fail "no rig with id $MV_RIG_ID"; return 1; }
        echo "$MV_RIG_ID"
        return 0
    fi
    local states=()
    [[ -d $MV_RIG_STATE_DIR ]] && mapfile -t states < <(ls -1 "$MV_RIG_STATE_DIR")
    case ${#states[@]} in
    0) _rig_fail "no rig is up" ;;
    1) echo "${states[0]}" ;;
    *) _rig_fail "several rigs are up (${states[*]}); set MV_RIG_ID" ;;
    esac
}

_rig_host() { echo "mv-h$2-$1"; }

# Runs in the rig's namespace, recording it first so that down removes it even when a
# later step fails.
_rig_add_ns() {
    local id=$1 ns=$2
    echo "ns $ns" >>"$(_rig_state "$id")"
    ip netns add "$ns" || return 1
    ip -n "$ns" link set lo up
}

rig_up() {
    local n=${1:-}
    if ! [[ $n =~ ^[0-9]+$ ]] || ((n < 1 || n > 250)); then
        _rig_fail "usage: up N (1 to 250)"
        return 1
    fi
    [[ $(id -u) == 0 ]] || { _rig_fail "needs root"; return 1; }
    mkdir -p "$MV_RIG_STATE_DIR" || return 1

    # The id: this shell's pid and a random part, so parallel runs never collide.
    local id run
    id="$$$(printf '%04x' $((RANDOM % 65536)))"
    run=$((RANDOM % 256))
    [[ -e $(_rig_state "$id") ]] && { _rig_fail "id $id in use"; return 1; }
    echo "run $run" >"$(_rig_state "$id")"

    if [[ ${BASH_SOURCE[0]} != "$0" ]]; then
        # Sourced: the rig goes away with the script, however it ends.
        export MV_RIG_ID=$id
        trap 'rig_down' EXIT
        trap 'rig_down; trap - INT; kill -INT $$' INT
        trap 'rig_down; trap - TERM; kill -TERM $$' TERM
    fi

    if ! _rig_build "$id" "$n" "$run"; then
        _rig_fail "setting up failed; removing what was made"
        MV_RIG_ID=$id rig_down
        return 1
    fi
    echo "MV_RIG_ID=$id"
}

_rig_build() {
    local id=$1 n=$2 run=$3 i ns bridge
    for ((i = 1; i <= n; i++)); do
        _rig_add_ns "$id" "$(_rig_host "$id" "$i")" || return 1
    done
    if ((n == 2)); then
        ip -n "$(_rig_host "$id" 1)" link add eth0 type veth peer name eth0 netns "$(_rig_host "$id" 2)" || return 1
    elif ((n >= 3)); then
        bridge="mv-br-$id"
        _rig_add_ns "$id" "$bridge" || return 1
        # No snooping: multicast is flooded to every port, as on a plain switch.
        ip -n "$bridge" link add br0 type bridge mcast_snooping 0 || return 1
        ip -n "$bridge" link set br0 up || return 1
        for ((i = 1; i <= n; i++)); do
            ip -n "$(_rig_host "$id" "$i")" link add eth0 type veth peer name "p$i" netns "$bridge" || return 1
            ip -n "$bridge" link set "p$i" master br0 up || return 1
        done
    fi
    if ((n >= 2)); then
        for ((i = 1; i <= n; i++)); do
            ns=$(_rig_host "$id" "$i")
            ip -n "$ns" addr add "10.77.$run.$i/24" brd + dev eth0 || return 1
            ip -n "$ns" link set eth0 up || return 1
            ip -n "$ns" route add 224.0.0.0/4 dev eth0 || return 1
        done
    fi
}

rig_exec() {
    local id i=${1:-}
    id=$(_rig_current) || return 1
    shift || true
    if ! [[ $i =~ ^[0-9]+$ ]] || (($# == 0)); then
        _rig_fail "usage: exec I CMD..."
        return 1
    fi
    grep -qx "ns $(_rig_host "$id" "$i")" "$(_rig_state "$id")" || { _rig_fail "no host $i"; return 1; }
    ip netns exec "$(_rig_host "$id" "$i")" "$@"
}

rig_addr() {
    local id run
    id=$(_rig_current) || return 1
    run=$(awk '$1 == "run" { print $2 }' "$(_rig_state "$id")")
    echo "10.77.$run.$1"
}

rig_down() {
    local id ns state left=0 try
    id=$(_rig_current 2>/dev/null) || return 0
    state=$(_rig_state "$id")
    # Only what this rig recorded; the veths go with their namespaces. Processes still
    # inside are killed, and a namespace that will not go yet is tried again briefly.
    while read -r kind ns; do
        [[ $kind == ns ]] || continue
        for try in 1 2 3 4 5; do
            ip netns pids "$ns" 2>/dev/null | xargs -r kill -s "$( ((try == 1)) && echo TERM || echo KILL)" 2>/dev/null
            ip netns del "$ns" 2>/dev/null || true
            ip netns list 2>/dev/null | grep -qw -- "$ns" || break
            sleep 0.2
        done
        if ip netns list 2>/dev/null | grep -qw -- "$ns"; then
            echo "netns_rig: could not remove namespace $ns" >&2
            left=1
        fi
    done <"$state"
    # The record stays while anything of the rig is left, so that `down` can be run again.
    ((left)) && return 1
    rm -f "$state"
    rmdir "$MV_RIG_STATE_DIR" 2>/dev/null
    return 0
}

rig_list() {
    [[ -d $MV_RIG_STATE_DIR ]] && ls -1 "$MV_RIG_STATE_DIR"
    return 0
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    cmd=${1:-}
    shift || true
    case $cmd in
    up) rig_up "$@" ;;
    exec) rig_exec "$@" ;;
    addr) rig_addr "$@" ;;
    down) rig_down ;;
    list) rig_list ;;
    *)
        sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'
        exit 2
        ;;
    esac
fi
