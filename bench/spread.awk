# The spread of a figure over runs, for the bench scripts' awk programs (awk -f spread.awk
# -f THEIRS): spread(v, n, format) sorts v[1..n] in place and gives "min / median / max",
# each printed with format; median(v, n) gives the median of v[1..n] once sorted.

function sort(v, n,    i, j, t) {
  for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
}

function median(v, n) {
  return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}

function spread(v, n, format) {
  sort(v, n)
  return sprintf(format " / " format " / " format, v[1], median(v, n), v[n])
}
