# The summary table of bench/mpi_scaling.sh and bench/mpi_estimators.sh, from their rows
# "SIDE MODE T PROCESSES ROUND MS PEAK" (SIDE base or new): per case and process count, the median and the
# fastest Total Runtime of each build, its speed-up over the first process count, the base over this build,
# and the largest peak memory of any one process.
BEGIN {
  print "| mode | t | processes | base ms | base speed-up | this ms | this speed-up | base / this | peak MiB per process, base / this | fastest ms (speed-up), base / this |"
  print "|---|---|---|---|---|---|---|---|---|---|"
}
function median(list,   n, a, i, j, x) {
  n = split(list, a, " ")
  for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
  return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function least(list,   n, a, i, m) {
  n = split(list, a, " "); m = a[1]
  for (i = 2; i <= n; i++) if (a[i] + 0 < m + 0) m = a[i]
  return m
}
{ k = $1 SUBSEP $2 SUBSEP $3 SUBSEP $4; ms[k] = ms[k] " " $6; if ($7 > peak[k]) peak[k] = $7
  c = $2 SUBSEP $3; if (!(c in seen)) { seen[c] = 1; cases[++nc] = c }
  if (!($4 in seenP)) { seenP[$4] = 1; ps[++np] = $4 } }
END {
  for (i = 1; i <= nc; i++) {
    split(cases[i], mt, SUBSEP)
    b1 = median(ms["base" SUBSEP cases[i] SUBSEP ps[1]]); n1 = median(ms["new" SUBSEP cases[i] SUBSEP ps[1]])
    fb1 = least(ms["base" SUBSEP cases[i] SUBSEP ps[1]]); fn1 = least(ms["new" SUBSEP cases[i] SUBSEP ps[1]])
    for (j = 1; j <= np; j++) {
      kb = "base" SUBSEP cases[i] SUBSEP ps[j]; kn = "new" SUBSEP cases[i] SUBSEP ps[j]
      b = median(ms[kb]); n = median(ms[kn]); fb = least(ms[kb]); fn = least(ms[kn])
      printf "| %s | %s | %s | %.0f | %.2f | %.0f | %.2f | %.2f | %s / %s | %.0f (%.2f) / %.0f (%.2f) |\n", mt[1], mt[2], ps[j], b, b1 / b, n, n1 / n, b / n, peak[kb], peak[kn], fb, fb1 / fb, fn, fn1 / fn
    }
  }
}
