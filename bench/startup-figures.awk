# bench/compare-startup's figures for one comparison (awk -f spread.awk -f THIS, with -v
# mode=warm|cold -v size=N -v rig=NAME) from its runs: mode, images, against, pair,
# window_s, rss_mib, hwm_mib, cpu_s, settled_s, settled_rss_mib, settled_cpu_s, rig, one
# line a start. The counted pairs of the comparison of `size` images with the empty
# library, each figure as min / median / max, the ratio and the seconds added per 1,000
# images taken within each pair.

$1 == mode && $3 == size && $4 > 0 && $12 == rig {
  side = ($2 == 0) ? "b" : "a"
  pair = $4
  window[side, pair] = $5; rss[side, pair] = $6; cpu[side, pair] = $8
  settled[side, pair] = $9; settledRss[side, pair] = $10
  if (pair > pairs) pairs = pair
}

function row(label, figure, side, format,    i, v) {
  for (i = 1; i <= pairs; i++) v[i] = figure[side, i]
  printf "%-50s %s\n", label, spread(v, pairs, format)
}

function ratio(label, figure, format,    i, v) {
  for (i = 1; i <= pairs; i++) v[i] = figure["a", i] / figure["b", i]
  printf "%-50s %s\n", label, spread(v, pairs, format)
}

# What the library adds to a start, per 1,000 of its images, pair by pair.
function addedPerThousand(label, figure, format,    i, v) {
  for (i = 1; i <= pairs; i++) v[i] = (figure["a", i] - figure["b", i]) / (size / 1000)
  printf "%-50s %s\n", label, spread(v, pairs, format)
}

END {
  if (pairs == 0) exit 1
  a = size " images"
  printf "%-50s %s\n", "", "min / median / max"
  row(a ": window shown (s)", window, "a", "%.3f")
  row("empty: window shown (s)", window, "b", "%.3f")
  ratio(a " ÷ empty, window shown, pair by pair", window, "%.2f")
  addedPerThousand("added per 1,000 images, window shown (s)", window, "%.4f")
  row(a ": resident at the window (MiB)", rss, "a", "%.1f")
  row("empty: resident at the window (MiB)", rss, "b", "%.1f")
  row(a ": settled (s)", settled, "a", "%.3f")
  row("empty: settled (s)", settled, "b", "%.3f")
  row(a ": resident settled (MiB)", settledRss, "a", "%.1f")
  row("empty: resident settled (MiB)", settledRss, "b", "%.1f")
  row(a ": CPU to the window (s)", cpu, "a", "%.2f")
  row("empty: CPU to the window (s)", cpu, "b", "%.2f")
}
