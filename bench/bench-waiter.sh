#!/bin/sh
# tarnlight beside a shell loop that polls `ip link show`: latency from
# `ip link set X up` returning to the exit, the same wait with -o against
# without it (from the change, made by the driver itself, to the exit),
# cost while idle, 1000 veth interfaces brought up at once (awaited by
# their names, by alternative names, and at -k 1, where the burst
# overflows the event socket and each loss costs a resync, timed too),
# and 1000 interfaces each with an IPv4 address, whose dump the start-up
# of a wait on bit 8 reads. Every measurement runs in a network namespace
# of its own, made and dropped by the driver, so nothing is left behind.
#   bench/bench-waiter.sh BUILD_DIR
set -eu
build=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "bench-waiter: skipped: needs root (network namespaces and veth links)"
  exit 0
fi
if ! unshare -n true 2>/dev/null; then
  echo "bench-waiter: skipped: cannot create a network namespace here"
  exit 0
fi
runs=${KC_BENCH_WAITER_RUNS:-20}
idle=${KC_BENCH_WAITER_IDLE:-5}
rounds=${KC_BENCH_WAITER_ROUNDS:-11}

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench/kc_waiter_bench" -n "$runs" -i "$idle" -r "$rounds" "$build/bin/tarnlight" >"$out"

awk -v rounds="$rounds" '
  { key = $1; $1 = ""; v[key] = substr($0, 2) }
  function met(ok) { return ok ? "yes" : "NO" }
  END {
    lat = v["latency_median_ms"] + 0; loop = v["loop_median_ms"] + 0
    printf "latency over %d runs each, interleaved; idle over %d s; bursts: median of %d rounds\n",
      v["latency_runs"], v["idle_seconds"], rounds
    print "(a time at or below 0 means tarnlight ended before ip returned)"
    print ""
    print "| measure | tarnlight | polling loop / comparison | target | met? |"
    print "|---|---|---|---|---|"
    cmp = lat > 0 ? sprintf("%.0fx below", loop / lat) : "tarnlight ends with ip"
    printf "| latency, median | %.3f ms | %.1f ms (%s) | <= 1 ms and >= 20x below the loop | %s |\n",
      lat, loop, cmp, met(lat <= 1 && (lat <= 0 || loop >= 20 * lat))
    printf "| latency, maximum | %.3f ms | %.1f ms | - | - |\n", v["latency_max_ms"], v["loop_max_ms"]
    o = v["anyone_median_ms"] + 0; plain = v["anyone_plain_median_ms"] + 0
    printf "| -o latency, median from the change to the exit, %d pairs of runs | %.3f ms | without -o: %.3f ms; median of the pairs'"'"' ratios %.3fx | <= 1.05x the same wait without -o | %s |\n",
      v["anyone_runs"], o, plain, v["anyone_ratio"], met(v["anyone_ratio"] + 0 <= 1.05)
    printf "| wake-ups while waiting %d s | %d | - | 0 | %s |\n",
      v["idle_seconds"], v["idle_wakeups"], met(v["idle_wakeups"] + 0 == 0)
    printf "| CPU time while waiting %d s | %d us | loop: %.1f%% of a core | 0 | %s |\n",
      v["idle_seconds"], v["idle_cpu_us"], v["loop_cpu_percent"], met(v["idle_cpu_us"] + 0 == 0)
    printf "| wake-ups and CPU time while waiting %d s for an IPv4 address (no router advertisements) | %d, %d us | - | 0, 0 | %s |\n",
      v["idle_seconds"], v["idle_address_wakeups"], v["idle_address_cpu_us"],
      met(v["idle_address_wakeups"] + 0 == 0 && v["idle_address_cpu_us"] + 0 == 0)
    printf "| 1000 interfaces, exit after the up batch returns | %.3f ms (max %.3f) | exit status %d | <= 10 ms, status 0 | %s |\n",
      v["scale1000_lag_median_ms"], v["scale1000_lag_max_ms"], v["scale1000_status"],
      met(v["scale1000_lag_max_ms"] + 0 <= 10 && v["scale1000_status"] + 0 == 0)
    printf "| 1000 interfaces awaited by alternative names, exit after the up batch returns | %.3f ms (max %.3f) | status 0 in %d of %d runs, CPU %.2f ms | <= 10 ms, status 0 in every run | %s |\n",
      v["alt1000_lag_median_ms"], v["alt1000_lag_max_ms"], v["alt1000_ok_runs"], v["rounds"], v["alt1000_cpu_ms"],
      met(v["alt1000_lag_max_ms"] + 0 <= 10 && v["alt1000_ok_runs"] + 0 == v["rounds"] + 0)
    printf "| 100 interfaces, exit after the up batch returns | %.3f ms (max %.3f) | exit status %d | - | - |\n",
      v["scale100_lag_median_ms"], v["scale100_lag_max_ms"], v["scale100_status"]
    c100 = v["scale100_cpu_ms"] + 0; c1000 = v["scale1000_cpu_ms"] + 0
    s100 = v["scale100_start_cpu_ms"] + 0; s1000 = v["scale1000_start_cpu_ms"] + 0
    printf "| CPU time, 100 -> 1000 interfaces | %.2f -> %.2f ms | ratio %.1fx (start-up and probes %.2f -> %.2f ms, the rest %.1fx) | ratio <= 10x | %s |\n",
      c100, c1000, c1000 / c100, s100, s1000, (c1000 - s1000) / (c100 - s100), met(c1000 <= 10 * c100)
    printf "| burst of 1000 link changes at -k 1, 1000 names, exit after the up batch returns | %.3f ms (max %.3f) | status 0 in %d of %d runs, %d of 1000 up; default buffer: %.3f ms | <= 10 ms, status 0 in every run | %s |\n",
      v["burst1000_lag_median_ms"], v["burst1000_lag_max_ms"], v["burst1000_ok_runs"], v["rounds"],
      v["burst1000_up"], v["scale1000_lag_median_ms"],
      met(v["burst1000_lag_max_ms"] + 0 <= 10 && v["burst1000_ok_runs"] + 0 == v["rounds"] + 0)
    printf "| resync of 1000 names (new socket, every name probed again) | %.3f ms | start-up of tarnlight with 1000 names: %.2f ms CPU | <= 10 ms | %s |\n",
      v["burst1000_resync_ms"], v["burst1000_start_cpu_ms"], met(v["burst1000_resync_ms"] + 0 <= 10)
    a9 = v["addresses1000_mask9_ms"] + 0; a1 = v["addresses1000_mask1_ms"] + 0
    printf "| 1000 interfaces each with an IPv4 address, start-up with the dump (mask 9) | %.3f ms, %.3f ms more | mask 1: %.3f ms; status 0 in %d of %d runs | <= 10 ms more than mask 1 | %s |\n",
      a9, a9 - a1, a1, v["addresses1000_ok_runs"], v["rounds"],
      met(a9 - a1 <= 10 && v["addresses1000_ok_runs"] + 0 == v["rounds"] + 0)
  }' "$out"
